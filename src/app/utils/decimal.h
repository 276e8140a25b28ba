#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tallyvane {

// Exact base-10 number: coefficient × 10^exponent, with every arithmetic result rounded to
// 28 significant digits, half to even. Trailing zeros are kept (1.0 stays 1.0), as in
// Python's decimal module with its default context, which is the reference for every result.
//
// Exponent limits follow that context (Emax 999999, Emin -999999): a result whose adjusted
// exponent exceeds Emax throws std::overflow_error; a result below Emin becomes subnormal and
// finally 0E-1000026, as Python does. There are no NaNs or infinities: from_double and
// from_string refuse them with std::invalid_argument.
class Decimal {
 public:
  static constexpr int PRECISION = 28;

  Decimal();                          // 0
  Decimal(int value);                 // NOLINT(google-explicit-constructor): exact
  Decimal(long value);                // NOLINT: exact
  Decimal(long long value);           // NOLINT: exact
  Decimal(unsigned int value);        // NOLINT: exact (sizes and counts)
  Decimal(unsigned long value);       // NOLINT: exact
  Decimal(unsigned long long value);  // NOLINT: exact

  // A double enters through its shortest round-trip decimal text: 221.4 is exactly 221.4.
  // Throws std::invalid_argument for NaN and infinities.
  static Decimal from_double(double value);
  // The exact binary value of a double (0.1 -> 0.1000000000000000055511151231257827...), not
  // rounded to 28 digits. For "round the double's exact value" displays: from_double_exact(x)
  // .to_fixed(2) is printf's "%.2f". Throws std::invalid_argument for NaN and infinities.
  static Decimal from_double_exact(double value);
  // Parses decimal text such as "-12.340", "1E+5", "0.001", ".5", " 7 " exactly (no rounding,
  // as Python's Decimal(str)); throws std::invalid_argument otherwise, and for exponents beyond
  // ±999,999,999.
  static Decimal from_string(std::string_view text);
  // ± coefficient × 10^exponent, rounded to 28 digits as every result is (exact sums use it).
  static Decimal from_parts(bool negative, boost::multiprecision::cpp_int coefficient, long long exponent);

  // The nearest double (correctly rounded; ±inf beyond the double range, ±0.0 below it).
  double to_double() const;

  Decimal operator+(const Decimal& other) const;
  Decimal operator-(const Decimal& other) const;
  Decimal operator*(const Decimal& other) const;
  // Throws std::domain_error on division by zero (callers guard every division).
  Decimal operator/(const Decimal& other) const;
  Decimal operator-() const;
  Decimal& operator+=(const Decimal& other);
  Decimal& operator-=(const Decimal& other);
  Decimal& operator*=(const Decimal& other);
  Decimal& operator/=(const Decimal& other);

  Decimal abs() const;

  bool is_zero() const;
  bool is_negative() const;  // strictly below zero
  int sign() const;          // -1, 0, 1

  // Numeric comparison: 1.0 == 1.00.
  std::strong_ordering operator<=>(const Decimal& other) const;
  bool operator==(const Decimal& other) const;

  // Rounds to `places` digits after the point, half to even (quantize to 10^-places). Unlike
  // Python's quantize, a result wider than 28 digits is returned exactly instead of raising.
  // Negative places round to tens, hundreds, ...
  Decimal round_places(int places) const;

  // Fixed-point text with exactly `places` decimals, half to even; "-0.00" for a negative value
  // that rounds to zero (Python's format(d, ".2f")). No thousands separators. Negative places
  // round to tens, hundreds, ... and print no point.
  std::string to_fixed(int places) const;

  // Python's str(Decimal): "57.14285714285714285714285714", "1.0", "1E+3", "0E-8".
  std::string to_string() const;

  // Raw parts, for tests and formatting.
  const boost::multiprecision::cpp_int& coefficient() const { return coefficient_; }
  int exponent() const { return exponent_; }
  bool negative_sign() const { return negative_; }

  // Equal for numerically equal values (1.0 and 1.00, 0 and -0), as operator== requires.
  std::size_t hash() const;

 private:
  Decimal(bool negative, boost::multiprecision::cpp_int coefficient, int exponent);
  // Python's _fix: rounds to PRECISION digits and applies the exponent limits.
  static Decimal rounded(bool negative, boost::multiprecision::cpp_int coefficient, long long exponent);
  static Decimal add(const Decimal& a, bool b_negative, const Decimal& b);
  Decimal rescaled(int exponent) const;
  int compare(const Decimal& other) const;

  bool negative_ = false;                       // sign, kept also for -0
  boost::multiprecision::cpp_int coefficient_;  // magnitude, >= 0
  int exponent_ = 0;
};

// Python's str(Decimal); also makes GoogleTest print values readably.
std::ostream& operator<<(std::ostream& out, const Decimal& value);

}  // namespace tallyvane

template <>
struct std::hash<tallyvane::Decimal> {
  std::size_t operator()(const tallyvane::Decimal& value) const noexcept { return value.hash(); }
};
