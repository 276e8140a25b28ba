#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallyvane {

// Exact base-10 number: coefficient × 10^exponent, with every arithmetic result rounded to
// 28 significant digits, half to even. Trailing zeros are kept (1.0 stays 1.0), as in
// Python's decimal module with its default context, which is the reference for every result.
class Decimal {
 public:
  static constexpr int PRECISION = 28;

  Decimal();  // 0
  Decimal(int value);           // NOLINT(google-explicit-constructor): exact
  Decimal(long value);          // NOLINT: exact
  Decimal(long long value);     // NOLINT: exact

  // A double enters through its shortest round-trip decimal text: 221.4 is exactly 221.4.
  static Decimal from_double(double value);
  // Parses decimal text such as "-12.340", "1E+5", "0.001"; throws std::invalid_argument otherwise.
  static Decimal from_string(std::string_view text);

  // The nearest double.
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

  // Rounds to `places` digits after the point, half to even (quantize to 10^-places).
  Decimal round_places(int places) const;

  // Fixed-point text with exactly `places` decimals, half to even; "-0.00" for a negative value
  // that rounds to zero. No thousands separators.
  std::string to_fixed(int places) const;

  // Python's str(Decimal): "57.14285714285714285714285714", "1.0", "1E+3", "0E-8".
  std::string to_string() const;

  // Raw parts, for tests and formatting.
  const boost::multiprecision::cpp_int& coefficient() const { return coefficient_; }
  int exponent() const { return exponent_; }
  bool negative_sign() const { return negative_; }

 private:
  Decimal(bool negative, boost::multiprecision::cpp_int coefficient, int exponent);
  static Decimal rounded(bool negative, boost::multiprecision::cpp_int coefficient, int exponent);

  bool negative_ = false;                     // sign, kept also for -0
  boost::multiprecision::cpp_int coefficient_;  // magnitude, >= 0
  int exponent_ = 0;
};

}  // namespace tallyvane
