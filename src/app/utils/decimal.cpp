/*
 * Does decimal arithmetic by the rules of Python's decimal module on a sign, a whole-number
 * coefficient and a power-of-ten exponent. The operators form an exact result, or one with spare
 * digits and a sticky digit, and hand it to rounded(), which applies the precision, half-even
 * rounding and exponent limits. Conversions from text and double skip that step, so their values
 * can be longer until an operation rounds them. One-limb values take 64- or 128-bit shortcuts that
 * must agree with the general code. Comparison and hash go by numeric value, so 1.0 equals 1.00
 * although they print differently.
 */
#include "app/utils/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tallyvane {

namespace {

using boost::multiprecision::cpp_int;
using boost::multiprecision::limb_type;

// The single-limb fast paths below read the limb as a 64-bit value.
static_assert(sizeof(limb_type) == sizeof(std::uint64_t));

constexpr int PREC = Decimal::PRECISION;
// Python's default context.
constexpr long long EMAX = 999'999;
constexpr long long EMIN = -999'999;
// The lowest exponent a rounded coefficient may have. With 28 digits it is -999999 - 28 + 1 =
// -1000026; a result that needs a lower one loses digits instead.
constexpr long long ETINY = EMIN - PREC + 1;
// The highest exponent a full 28-digit coefficient may have, 999972. A leading digit above
// position 999999 is an overflow.
constexpr long long ETOP = EMAX - PREC + 1;
// Exponents accepted from text; keeps every exponent sum and difference far inside long long and
// every stored exponent inside int.
constexpr long long MAX_TEXT_EXPONENT = 999'999'999;
// Bounds the text and padding a caller can request, and lets -places be formed without overflowing
// int.
constexpr int MAX_PLACES = 1'000'000;

// Powers 10^0 to 10^19. The next one would not fit in 64 bits, which is why the shortcuts below
// require an exponent under 20 before they index this table.
constexpr std::array<std::uint64_t, 20> POW10_U64 = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) {
    powers[i] = powers[i - 1] * 10;
  }
  return powers;
}();

constexpr int POW10_TABLE_SIZE = 160;

// Built once, on first use; the initialisation of a local static is thread-safe and the table is
// not changed afterwards. Callers must keep the index below POW10_TABLE_SIZE and use pow10_big
// from there on.
const std::vector<cpp_int>& pow10_table() {
  static const std::vector<cpp_int> table = [] {
    std::vector<cpp_int> powers(POW10_TABLE_SIZE);
    powers[0] = 1;
    for (int i = 1; i < POW10_TABLE_SIZE; ++i) {
      powers[i] = powers[i - 1] * 10;
    }
    return powers;
  }();
  return table;
}

// 10^n; the table covers everything that 28-digit arithmetic needs, larger powers are built.
cpp_int pow10_big(long long n) { return boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(n)); }

// Zero counts as small too, since it occupies one limb.
bool is_small(const cpp_int& value) { return value.backend().size() == 1; }

// Call it only after is_small(): for a longer value it would return just the lowest 64 bits.
std::uint64_t small_value(const cpp_int& value) { return *value.backend().limbs(); }

// Counts up through the powers: 999 passes 10 and 100 but not 1000, giving 3, and 0 gives 1. The
// bound of 20 is the longest 64-bit value and keeps the index inside the table.
int digits_u64(std::uint64_t value) {
  int digits = 1;
  while (digits < 20 && value >= POW10_U64[digits]) {
    ++digits;
  }
  return digits;
}

// Number of decimal digits; 1 for zero (as len(str(0))).
int digit_count(const cpp_int& value) {
  if (is_small(value)) {
    return digits_u64(small_value(value));
  }
  // Estimates the length from the top bit and then corrects it by comparing with real powers. For
  // 10^20 the top bit is 66, and 66 × 0.30103 gives 19.87, so the estimate is 20; the second loop
  // raises it to 21. Zero must not get here, as msb() rejects it, and the one-limb branch has
  // already taken it.
  const auto bits = static_cast<double>(boost::multiprecision::msb(value));
  int digits = static_cast<int>(bits * 0.30102999566398120) + 1;
  const auto& table = pow10_table();
  auto power = [&](int n) { return n < POW10_TABLE_SIZE ? table[n] : pow10_big(n); };
  while (digits > 1 && value < power(digits - 1)) {
    --digits;
  }
  while (value >= power(digits)) {
    ++digits;
  }
  return digits;
}

// Multiplies in place by 10^n. A zero is left alone however large n is, so no huge power is built
// for it, and n of zero or less changes nothing.
void multiply_pow10(cpp_int& value, long long n) {
  if (n <= 0 || value.is_zero()) {
    return;
  }
  if (n < 20 && is_small(value)) {
    const std::uint64_t v = small_value(value);
    // Tests by division whether the product fits in 64 bits. For 5 × 10^19 the limit is 1, so 5
    // fails and the multiplication is done with big integers below.
    if (v <= std::numeric_limits<std::uint64_t>::max() / POW10_U64[n]) {
      value = v * POW10_U64[n];
      return;
    }
  }
  if (n < POW10_TABLE_SIZE) {
    value *= pow10_table()[n];
  } else {
    value *= pow10_big(n);
  }
}

// Drops the lowest `drop` digits of `value` (which has `digits` digits), rounding half to even.
cpp_int round_off_digits(const cpp_int& value, long long drop, int digits) {
  if (drop <= 0) {
    return value;
  }
  if (drop > digits) {
    return 0;  // below a tenth of the unit kept: rounds down
  }
  if (drop < 20 && is_small(value)) {
    const std::uint64_t v = small_value(value);
    const std::uint64_t divisor = POW10_U64[drop];
    std::uint64_t quotient = v / divisor;
    const std::uint64_t remainder = v % divisor;
    // A power of ten from 10 up is even, so this half is exact and a tie can be recognised.
    const std::uint64_t half = divisor / 2;
    // On a tie the quotient goes to the even neighbour: dropping one digit from 25 leaves 2, from
    // 35 gives 4. With all digits dropped, 5 gives 0 and 6 gives 1.
    if (remainder > half || (remainder == half && (quotient & 1U) != 0)) {
      ++quotient;
    }
    return quotient;
  }
  const cpp_int divisor = drop < POW10_TABLE_SIZE ? pow10_table()[drop] : pow10_big(drop);
  cpp_int quotient;
  cpp_int remainder;
  boost::multiprecision::divide_qr(value, divisor, quotient, remainder);
  // Doubles the remainder and compares it with the divisor, which is the same test against one
  // half as in the short path.
  remainder <<= 1;
  const int cmp = remainder.compare(divisor);
  if (cmp > 0 || (cmp == 0 && boost::multiprecision::bit_test(quotient, 0))) {
    ++quotient;
  }
  return quotient;
}

// Gives the magnitude without a sign; zero gives "0".
std::string digits_text(const cpp_int& value) {
  if (is_small(value)) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, small_value(value));
    return std::string(buffer, result.ptr);
  }
  return value.str();
}

// Decimal digits into a magnitude, 19 at a time.
cpp_int parse_digits(std::string_view digits) {
  cpp_int value;
  std::size_t pos = 0;
  bool first = true;
  while (pos < digits.size()) {
    // Nineteen digits are the most that fit in 64 bits whatever they are. Empty input skips the
    // loop and yields zero, which from_string relies on for texts such as "0.00".
    const std::size_t chunk = std::min<std::size_t>(19, digits.size() - pos);
    std::uint64_t part = 0;
    for (std::size_t i = 0; i < chunk; ++i) {
      part = part * 10 + static_cast<std::uint64_t>(digits[pos + i] - '0');
    }
    if (first) {
      value = part;
      first = false;
    } else {
      // Scales by the length of this chunk, since the last may be shorter: 20 digits are read as
      // 19 and 1, and the first part is multiplied by 10.
      value *= POW10_U64[chunk];
      value += part;
    }
    pos += chunk;
  }
  return value;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void throw_overflow() { throw std::overflow_error("Decimal overflow: exponent above 999999"); }

}  // namespace

Decimal::Decimal() = default;

Decimal::Decimal(int value) : Decimal(static_cast<long long>(value)) {}

Decimal::Decimal(long value) : Decimal(static_cast<long long>(value)) {}

// The magnitude is formed in unsigned arithmetic because the lowest long long has no positive
// counterpart; the wraparound gives 2^63 for it. No rounding is needed, as 64 bits hold at most 20
// digits.
Decimal::Decimal(long long value)
    : negative_(value < 0),
      coefficient_(value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value)) {
}

Decimal::Decimal(unsigned int value) : coefficient_(value) {}

Decimal::Decimal(unsigned long value) : coefficient_(value) {}

Decimal::Decimal(unsigned long long value) : coefficient_(value) {}

// Stores the parts as given, without limiting digits or exponent. Arithmetic results must go
// through rounded() instead.
Decimal::Decimal(bool negative, cpp_int coefficient, int exponent)
    : negative_(negative), coefficient_(std::move(coefficient)), exponent_(exponent) {}

// The last step of the arithmetic operators: cuts the coefficient to PREC digits, half to even,
// and enforces the exponent limits. A zero keeps its sign and has its exponent clamped into range,
// so it never overflows.
Decimal Decimal::rounded(bool negative, cpp_int coefficient, long long exponent) {
  if (coefficient.is_zero()) {
    return Decimal(negative, std::move(coefficient), static_cast<int>(std::clamp(exponent, ETINY, EMAX)));
  }
  // Common case: already short enough and far from the exponent limits.
  if (exponent >= ETINY && exponent <= ETOP && coefficient < pow10_table()[PREC]) {
    return Decimal(negative, std::move(coefficient), static_cast<int>(exponent));
  }
  const int digits = digit_count(coefficient);
  // The exponent at which exactly PREC digits remain. Thirty digits with exponent -5 give 30 - 5 -
  // 28 = -3, so two digits are dropped.
  long long exp_min = digits + exponent - PREC;
  if (exp_min > ETOP) {
    throw_overflow();
  }
  exp_min = std::max(exp_min, ETINY);  // subnormal results keep fewer digits
  // Nothing has to be dropped. This also takes short coefficients with an exponent above ETOP,
  // such as 5E+999990, whose leading digit is still within EMAX.
  if (exponent >= exp_min) {
    return Decimal(negative, std::move(coefficient), static_cast<int>(exponent));
  }
  cpp_int kept = round_off_digits(coefficient, exp_min - exponent, digits);
  if (kept == pow10_table()[PREC]) {  // carried into a 29th digit
    // Twenty-eight nines rounded up become 10^28, one digit too long. The same value is written as
    // 10^27 with the exponent one higher, which can itself pass the limit and is checked again.
    kept = pow10_table()[PREC - 1];
    ++exp_min;
    if (exp_min > ETOP) {
      throw_overflow();
    }
  }
  return Decimal(negative, std::move(kept), static_cast<int>(exp_min));
}

Decimal Decimal::from_parts(bool negative, cpp_int coefficient, long long exponent) {
  return rounded(negative, std::move(coefficient), exponent);
}

// Takes the shortest digits that read back as the same double, so 0.1 becomes 0.1 and not its long
// binary expansion. Use from_double_exact for that expansion.
Decimal Decimal::from_double(double value) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument("Cannot convert a NaN or infinite double to Decimal");
  }
  const bool negative = std::signbit(value);
  if (value == 0.0) {
    return Decimal(negative, 0, -1);  // repr gives "0.0" / "-0.0"
  }
  // Shortest round-trip digits in scientific form: "d.ddde±x".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_pos = text.find('e');
  std::uint64_t digits = 0;
  int digit_count_value = 0;
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (is_digit(text[i])) {
      digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++digit_count_value;
    }
  }
  int point_exponent = 0;  // value = d.ddd × 10^point_exponent
  std::string_view exp_text = text.substr(e_pos + 1);
  // from_chars does not accept a leading plus sign, which to_chars writes for exponents of zero
  // and above.
  if (!exp_text.empty() && exp_text.front() == '+') {
    exp_text.remove_prefix(1);
  }
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), point_exponent);
  // Moves the point behind the last digit. For 123.45 the text is "1.2345e+02": digits 12345,
  // count 5, so the exponent is 2 - 5 + 1 = -2.
  int exponent = point_exponent - digit_count_value + 1;
  // Python's float repr is positional for 1e-4 <= |x| < 1e16 and writes a whole number with ".0".
  if (point_exponent >= -4 && point_exponent < 16 && exponent >= 0) {
    // Adds one zero more than the exponent asks for, to make room for the ".0". For 100.0 the
    // digits are 1 and the exponent 2; three multiplications give 1000 with exponent -1, which
    // prints as "100.0".
    for (int i = 0; i <= exponent; ++i) {
      digits *= 10;  // at most 17 digits: fits
    }
    exponent = -1;
  }
  return Decimal(negative, cpp_int(digits), exponent);
}

// Converts the binary value digit for digit, without rounding to PREC: 0.1 yields a 55-digit
// coefficient.
Decimal Decimal::from_double_exact(double value) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument("Cannot convert a NaN or infinite double to Decimal");
  }
  const bool negative = std::signbit(value);
  if (value == 0.0) {
    return Decimal(negative, 0, 0);
  }
  int binary_exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &binary_exponent);
  // fraction × 2^53 is an integer for every finite double.
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  binary_exponent -= 53;
  // Removing the factors of two leaves the smallest power of five below and so the fewest
  // decimals. For 0.375 the mantissa is 3 × 2^51 with exponent -54; it becomes 3 with exponent -3,
  // and 3 × 125 = 375 gives 0.375. The mantissa is not zero here, as zero returned earlier.
  const int trailing = std::countr_zero(mantissa);
  mantissa >>= trailing;
  binary_exponent += trailing;
  cpp_int coefficient = mantissa;
  if (binary_exponent >= 0) {
    coefficient <<= binary_exponent;
    return Decimal(negative, std::move(coefficient), 0);
  }
  // m × 2^-k = m × 5^k × 10^-k
  coefficient *= boost::multiprecision::pow(cpp_int(5), static_cast<unsigned>(-binary_exponent));
  return Decimal(negative, std::move(coefficient), binary_exponent);
}

// Accepts surrounding white space, a sign, digits with an optional point and an optional exponent;
// anything else throws invalid_argument, including "NaN" and "Infinity". The digits are kept as
// written, so "1.50" retains its last zero and a long text is not cut to PREC digits.
Decimal Decimal::from_string(std::string_view text) {
  const std::string_view original = text;
  // Has Decimal as its return type, though it always throws, so that callers can write it as a
  // return statement. It quotes the text as it was before trimming.
  auto fail = [&](const char* why) -> Decimal {
    throw std::invalid_argument(std::string("Invalid decimal text (") + why + "): \"" + std::string(original) + "\"");
  };
  while (!text.empty() && is_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(text.back())) {
    text.remove_suffix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t pos = 0;
  const std::size_t int_begin = pos;
  while (pos < text.size() && is_digit(text[pos])) {
    ++pos;
  }
  const std::string_view int_part = text.substr(int_begin, pos - int_begin);
  std::string_view frac_part;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t frac_begin = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      ++pos;
    }
    frac_part = text.substr(frac_begin, pos - frac_begin);
  }
  // Rejects "", "+" and ".", while "5." and ".5" pass because one side of the point has digits.
  if (int_part.empty() && frac_part.empty()) {
    return fail("no digits");
  }
  long long exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exp_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exp_negative = text[pos] == '-';
      ++pos;
    }
    const std::size_t exp_begin = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      // Stops accumulating once the number is far past the limit, so a long run of exponent digits
      // cannot overflow long long. The digits are still consumed, and the range check below
      // refuses the result.
      if (exponent <= MAX_TEXT_EXPONENT * 10) {
        exponent = exponent * 10 + (text[pos] - '0');
      }
      ++pos;
    }
    if (pos == exp_begin) {
      return fail("no exponent digits");
    }
    if (exp_negative) {
      exponent = -exponent;
    }
  }
  if (pos != text.size()) {
    return fail("unexpected character");
  }
  // Digits after the point are joined to the whole part, so the exponent falls by their number:
  // "1.25e3" becomes 125 with exponent 3 - 2 = 1.
  exponent -= static_cast<long long>(frac_part.size());
  if (exponent > MAX_TEXT_EXPONENT || exponent < -MAX_TEXT_EXPONENT) {
    return fail("exponent out of range");
  }
  std::string_view digits;
  // Declared outside the branches because digits may refer to it until parse_digits has run.
  std::string joined;
  if (frac_part.empty()) {
    digits = int_part;
  } else if (int_part.empty()) {
    digits = frac_part;
  } else {
    joined.reserve(int_part.size() + frac_part.size());
    joined.append(int_part).append(frac_part);
    digits = joined;
  }
  const std::size_t first_nonzero = digits.find_first_not_of('0');
  digits = first_nonzero == std::string_view::npos ? std::string_view() : digits.substr(first_nonzero);
  return Decimal(negative, parse_digits(digits), static_cast<int>(exponent));
}

double Decimal::to_double() const {
  if (coefficient_.is_zero()) {
    return negative_ ? -0.0 : 0.0;
  }
  // Exact operands and one IEEE operation: correctly rounded.
  if (is_small(coefficient_) && small_value(coefficient_) < (1ULL << 53) && exponent_ >= -22 && exponent_ <= 22) {
    static constexpr std::array<double, 23> POW10_DOUBLE = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto mantissa = static_cast<double>(small_value(coefficient_));
    const double magnitude = exponent_ >= 0 ? mantissa * POW10_DOUBLE[exponent_] : mantissa / POW10_DOUBLE[-exponent_];
    return negative_ ? -magnitude : magnitude;
  }
  // Outside the exact range the value goes through text, so that from_chars does the rounding in
  // one step.
  const std::string text = digits_text(coefficient_) + "e" + std::to_string(exponent_);
  double magnitude = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves its output unchanged when out of range and does not tell in which
    // direction. The position of the leading digit decides: above zero means too large, otherwise
    // too small.
    const long long adjusted = static_cast<long long>(exponent_) + digit_count(coefficient_) - 1;
    magnitude = adjusted > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative_ ? -magnitude : magnitude;
}

// Python's __add__ with `b` carrying the sign `b_negative` (so subtraction needs no copy).
Decimal Decimal::add(const Decimal& a, bool b_negative, const Decimal& b) {
  const long long exp = std::min(a.exponent_, b.exponent_);
  const bool a_zero = a.coefficient_.is_zero();
  const bool b_zero = b.coefficient_.is_zero();
  if (a_zero && b_zero) {
    // Two zeros give a negative zero only when both are negative.
    return rounded(a.negative_ && b_negative, cpp_int(), exp);
  }
  if (a_zero || b_zero) {
    const Decimal& kept = a_zero ? b : a;
    const bool kept_negative = a_zero ? b_negative : a.negative_;
    // Adding zero still widens the result to the smaller exponent, so 5 + 0.00 gives 5.00. The
    // padding stops at PREC + 1 digits, since rounding would remove more.
    const long long new_exp = std::max<long long>(exp, kept.exponent_ - PREC - 1);
    cpp_int coefficient = kept.coefficient_;
    multiply_pow10(coefficient, kept.exponent_ - new_exp);
    return rounded(kept_negative, std::move(coefficient), new_exp);
  }

  // Both within one limb and close in exponent (the figures of a portfolio): aligned and summed in
  // 128 bits, unless the smaller one is so far below that it only counts as a sticky digit.
  if (is_small(a.coefficient_) && is_small(b.coefficient_)) {
    const bool a_larger = a.exponent_ >= b.exponent_;
    const Decimal& high = a_larger ? a : b;
    const Decimal& low = a_larger ? b : a;
    const long long shift = static_cast<long long>(high.exponent_) - low.exponent_;
    const std::uint64_t high_small = small_value(high.coefficient_);
    const std::uint64_t low_small = small_value(low.coefficient_);
    const long long sticky_exp = high.exponent_ + std::min(-1, digits_u64(high_small) - PREC - 2);
    if (shift < 20 && digits_u64(low_small) + low.exponent_ - 1 >= sticky_exp) {
      // Cannot overflow: a 64-bit value times at most 10^19 stays below 1.9 × 10^38, and the low
      // operand adds less than 2 × 10^19, while 128 bits reach 3.4 × 10^38. For 12.5 + 0.25 the
      // shift is 1, and 1250 + 25 = 1275 with exponent -2.
      const unsigned __int128 high_aligned = static_cast<unsigned __int128>(high_small) * POW10_U64[shift];
      const unsigned __int128 low_aligned = low_small;
      const bool high_negative = a_larger ? a.negative_ : b_negative;
      const bool low_negative = a_larger ? b_negative : a.negative_;
      unsigned __int128 magnitude = 0;
      bool negative = high_negative;
      if (high_negative == low_negative) {
        magnitude = high_aligned + low_aligned;
      } else if (high_aligned == low_aligned) {
        // Opposite equal amounts give a positive zero that keeps the smaller exponent: 1.50 - 1.5
        // is 0.00.
        return rounded(false, cpp_int(), exp);
      } else if (high_aligned > low_aligned) {
        magnitude = high_aligned - low_aligned;
      } else {
        magnitude = low_aligned - high_aligned;
        negative = low_negative;
      }
      const auto upper = static_cast<std::uint64_t>(magnitude >> 64);
      cpp_int coefficient = upper;
      if (upper != 0) {
        coefficient <<= 64;
      }
      coefficient |= static_cast<std::uint64_t>(magnitude);
      return rounded(negative, std::move(coefficient), low.exponent_);
    }
  }

  cpp_int c1;
  cpp_int c2;
  long long common_exp = a.exponent_;
  if (a.exponent_ == b.exponent_) {
    c1 = a.coefficient_;
    c2 = b.coefficient_;
  } else {
    // Align on the smaller exponent; a far smaller operand only matters as a sticky digit, so
    // it is replaced by one unit just below the rounding position (Python's _normalize).
    const bool a_larger = a.exponent_ > b.exponent_;
    const Decimal& high = a_larger ? a : b;
    const Decimal& low = a_larger ? b : a;
    cpp_int high_c = high.coefficient_;
    cpp_int low_c = low.coefficient_;
    long long low_exp = low.exponent_;
    const int high_len = digit_count(high_c);
    const long long sticky_exp = high.exponent_ + std::min(-1, high_len - PREC - 2);
    // Also keeps the padding short when the exponents lie far apart. For 1 + 1E-50 the sticky
    // exponent is -29, so the small operand becomes 1E-29 and the large one 10^29; rounding the
    // 30-digit sum to 28 digits drops the added unit.
    if (digit_count(low_c) + low_exp - 1 < sticky_exp) {
      low_c = 1;
      low_exp = sticky_exp;
    }
    multiply_pow10(high_c, high.exponent_ - low_exp);
    common_exp = low_exp;
    // Puts the operands back in their original order, because the sign choice below takes c1 as
    // belonging to a and c2 to b.
    c1 = a_larger ? std::move(high_c) : std::move(low_c);
    c2 = a_larger ? std::move(low_c) : std::move(high_c);
  }

  if (a.negative_ == b_negative) {
    c1 += c2;
    return rounded(a.negative_, std::move(c1), common_exp);
  }
  const int cmp = c1.compare(c2);
  if (cmp == 0) {
    return rounded(false, cpp_int(), exp);
  }
  if (cmp > 0) {
    c1 -= c2;
    return rounded(a.negative_, std::move(c1), common_exp);
  }
  c2 -= c1;
  return rounded(b_negative, std::move(c2), common_exp);
}

Decimal Decimal::operator+(const Decimal& other) const { return add(*this, other.negative_, other); }

Decimal Decimal::operator-(const Decimal& other) const { return add(*this, !other.negative_, other); }

// The exponents add up and trailing zeros stay: 1.20 × 0.5 is 120 × 5 = 600 with exponent -3,
// shown as 0.600. A zero product keeps the combined sign.
Decimal Decimal::operator*(const Decimal& other) const {
  const bool negative = negative_ != other.negative_;
  const long long exp = static_cast<long long>(exponent_) + other.exponent_;
  if (coefficient_.is_zero() || other.coefficient_.is_zero()) {
    return rounded(negative, cpp_int(), exp);
  }
  if (is_small(coefficient_) && is_small(other.coefficient_)) {
    const unsigned __int128 product =
        static_cast<unsigned __int128>(small_value(coefficient_)) * small_value(other.coefficient_);
    // Takes the short path when the product fits in one limb; a longer one is multiplied again as
    // big integers.
    if ((product >> 64) == 0) {
      return rounded(negative, cpp_int(static_cast<std::uint64_t>(product)), exp);
    }
  }
  return rounded(negative, coefficient_ * other.coefficient_, exp);
}

Decimal Decimal::operator/(const Decimal& other) const {
  if (other.coefficient_.is_zero()) {
    throw std::domain_error(coefficient_.is_zero() ? "Decimal division undefined: 0 / 0" : "Decimal division by zero");
  }
  const bool negative = negative_ != other.negative_;
  // The exponent an exact quotient should have if its digits allow, as in Python.
  const long long ideal_exp = static_cast<long long>(exponent_) - other.exponent_;
  if (coefficient_.is_zero()) {
    return rounded(negative, cpp_int(), ideal_exp);
  }
  // Scales the numerator so that the whole-number quotient has 29 or 30 digits, at least one more
  // than is kept. For 1 / 3 the shift is 29, the quotient is 29 threes with exponent -29, and
  // rounding leaves 28 threes.
  const long long shift =
      static_cast<long long>(digit_count(other.coefficient_)) - digit_count(coefficient_) + PREC + 1;
  long long exp = ideal_exp - shift;
  cpp_int quotient;
  bool exact = false;
  // Numerator below 2^127 (a small divisor): one 128-bit division.
  if (shift >= 0 && shift < 39 && is_small(coefficient_) && is_small(other.coefficient_) &&
      digit_count(coefficient_) + shift <= 38) {
    unsigned __int128 numerator = small_value(coefficient_);
    for (long long i = 0; i < shift; ++i) {
      numerator *= 10;
    }
    const std::uint64_t divisor = small_value(other.coefficient_);
    unsigned __int128 q = numerator / divisor;
    exact = numerator % divisor == 0;
    if (!exact) {
      if (q % 5 == 0) {
        ++q;  // sticky digit so that rounding sees "more than half" correctly
      }
    } else {
      // An exact quotient gives up its padding zeros until it reaches the ideal exponent or a
      // nonzero digit. For 10 / 4 it starts as 25 × 10^27 with exponent -28 and ends as 25 with
      // exponent -1, which is 2.5.
      while (exp < ideal_exp && q % 10 == 0) {
        q /= 10;
        ++exp;
      }
    }
    const auto high = static_cast<std::uint64_t>(q >> 64);
    const auto low = static_cast<std::uint64_t>(q);
    if (high == 0) {
      quotient = low;
    } else {
      quotient = high;
      quotient <<= 64;
      quotient += low;
    }
    return rounded(negative, std::move(quotient), exp);
  }
  cpp_int remainder;
  if (shift >= 0) {
    cpp_int numerator = coefficient_;
    multiply_pow10(numerator, shift);
    boost::multiprecision::divide_qr(numerator, other.coefficient_, quotient, remainder);
  } else {
    // The dividend is already long enough, which happens with long unrounded values, so the
    // divisor is scaled instead.
    cpp_int divisor = other.coefficient_;
    multiply_pow10(divisor, -shift);
    boost::multiprecision::divide_qr(coefficient_, divisor, quotient, remainder);
  }
  if (!remainder.is_zero()) {
    // The same sticky rule as above: a last digit of 0 or 5 with a remainder left over could pass
    // for an exact tie, and adding one prevents that.
    if (static_cast<unsigned>(quotient % 5) == 0) {
      ++quotient;
    }
  } else {
    // Exact: move towards the ideal exponent (10 / 2 gives 5, not 5.000...).
    while (exp < ideal_exp) {
      cpp_int q;
      cpp_int r;
      boost::multiprecision::divide_qr(quotient, cpp_int(10), q, r);
      if (!r.is_zero()) {
        break;
      }
      quotient = std::move(q);
      ++exp;
    }
  }
  return rounded(negative, std::move(quotient), exp);
}

Decimal Decimal::operator-() const {
  // Python: -0 gives 0 under half-even rounding; the result is rounded like any operation.
  const bool negative = coefficient_.is_zero() ? false : !negative_;
  return rounded(negative, coefficient_, exponent_);
}

// The compound forms build the whole result before assigning it, so x += x works, and an operation
// that throws leaves the value as it was.
Decimal& Decimal::operator+=(const Decimal& other) { return *this = *this + other; }

Decimal& Decimal::operator-=(const Decimal& other) { return *this = *this - other; }

Decimal& Decimal::operator*=(const Decimal& other) { return *this = *this * other; }

Decimal& Decimal::operator/=(const Decimal& other) { return *this = *this / other; }

// Rounds like any other operation, so a value with more than PREC digits comes back shortened.
Decimal Decimal::abs() const { return rounded(false, coefficient_, exponent_); }

bool Decimal::is_zero() const { return coefficient_.is_zero(); }

// A negative zero does not count as negative here, although to_string() and to_fixed() print its
// minus sign.
bool Decimal::is_negative() const { return negative_ && !coefficient_.is_zero(); }

int Decimal::sign() const {
  if (coefficient_.is_zero()) {
    return 0;
  }
  return negative_ ? -1 : 1;
}

// Compares exact values without rounding. Zeros are equal whatever their sign or exponent.
int Decimal::compare(const Decimal& other) const {
  const bool self_zero = coefficient_.is_zero();
  const bool other_zero = other.coefficient_.is_zero();
  if (self_zero || other_zero) {
    if (self_zero && other_zero) {
      return 0;
    }
    return self_zero ? (other.negative_ ? 1 : -1) : (negative_ ? -1 : 1);
  }
  if (negative_ != other.negative_) {
    return negative_ ? -1 : 1;
  }
  // The magnitudes are compared without signs; for two negative numbers the larger magnitude is
  // the smaller value, so the answer is turned round.
  const int direction = negative_ ? -1 : 1;
  int magnitude = 0;
  if (exponent_ == other.exponent_) {
    magnitude = coefficient_.compare(other.coefficient_);
  } else {
    const int self_len = digit_count(coefficient_);
    const int other_len = digit_count(other.coefficient_);
    const long long self_adjusted = static_cast<long long>(exponent_) + self_len - 1;
    const long long other_adjusted = static_cast<long long>(other.exponent_) + other_len - 1;
    // Different leading positions settle the order without padding, however far apart the
    // exponents are. With equal positions the coefficients are aligned: 1.50 against 2 becomes 150
    // against 200.
    if (self_adjusted != other_adjusted) {
      magnitude = self_adjusted > other_adjusted ? 1 : -1;
    } else if (exponent_ > other.exponent_) {
      // Same leading position: the padding is bounded by the digit counts.
      cpp_int padded = coefficient_;
      multiply_pow10(padded, static_cast<long long>(exponent_) - other.exponent_);
      magnitude = padded.compare(other.coefficient_);
    } else {
      cpp_int padded = other.coefficient_;
      multiply_pow10(padded, static_cast<long long>(other.exponent_) - exponent_);
      magnitude = coefficient_.compare(padded);
    }
  }
  if (magnitude == 0) {
    return 0;
  }
  return magnitude > 0 ? direction : -direction;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
  const int cmp = compare(other);
  if (cmp < 0) {
    return std::strong_ordering::less;
  }
  return cmp > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

bool Decimal::operator==(const Decimal& other) const { return compare(other) == 0; }

// Python's _rescale: exact padding or half-even rounding to the given exponent, no digit limit.
Decimal Decimal::rescaled(int exponent) const {
  if (coefficient_.is_zero()) {
    return Decimal(negative_, cpp_int(), exponent);
  }
  if (exponent_ >= exponent) {
    cpp_int coefficient = coefficient_;
    multiply_pow10(coefficient, static_cast<long long>(exponent_) - exponent);
    return Decimal(negative_, std::move(coefficient), exponent);
  }
  const long long drop = static_cast<long long>(exponent) - exponent_;
  // A negative value may round to zero and keeps its sign, so -0.004 at two places becomes -0.00.
  return Decimal(negative_, round_off_digits(coefficient_, drop, digit_count(coefficient_)), exponent);
}

// Negative places round left of the point: 1250 with -2 is a tie between 12 and 13 hundreds and
// gives 1.2E+3.
Decimal Decimal::round_places(int places) const {
  if (places > MAX_PLACES || places < -MAX_PLACES) {
    throw std::invalid_argument("Decimal rounding: places out of range");
  }
  // Text can carry exponents far above EMAX. Refusing them here keeps the padding in rescaled() to
  // about two million digits.
  if (!coefficient_.is_zero() && static_cast<long long>(exponent_) + digit_count(coefficient_) - 1 > EMAX) {
    throw_overflow();
  }
  return rescaled(-places);
}

// Writes plain digits without an exponent, with exactly `places` decimals, or no point when places
// is zero or less. Digits beyond that are rounded half to even first.
std::string Decimal::to_fixed(int places) const {
  if (places > MAX_PLACES || places < -MAX_PLACES) {
    throw std::invalid_argument("Decimal formatting: places out of range");
  }
  // Pad in text rather than in the coefficient: cheap for values with a large exponent.
  const Decimal value = exponent_ >= -places ? *this : rescaled(-places);
  std::string digits = digits_text(value.coefficient_);
  std::string out;
  if (value.negative_) {
    out += '-';
  }
  if (value.coefficient_.is_zero()) {
    out += '0';
    if (places > 0) {
      out += '.';
      out.append(static_cast<std::size_t>(places), '0');
    }
    return out;
  }
  // value = c × 10^e with e >= -places: write c × 10^(e + decimals), then place the point.
  const int decimals = std::max(places, 0);
  // The count is never negative, because the exponent is at least -places here. For 1.5 with three
  // places the digits 15 get two zeros, and 1500 is split into 1.500.
  digits.append(static_cast<std::size_t>(static_cast<long long>(value.exponent_) + decimals), '0');
  if (decimals == 0) {
    out += digits;
    return out;
  }
  if (digits.size() <= static_cast<std::size_t>(places)) {
    // Adds leading zeros until one digit stands before the point: 0.05 with two places has the
    // digits "5", becomes "005" and is written as 0.05.
    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
  }
  out.append(digits, 0, digits.size() - static_cast<std::size_t>(places));
  out += '.';
  out.append(digits, digits.size() - static_cast<std::size_t>(places), std::string::npos);
  return out;
}

std::string Decimal::to_string() const {
  const std::string digits = digits_text(coefficient_);
  const long long length = static_cast<long long>(digits.size());
  const long long left_digits = exponent_ + length;
  long long dot_place = 1;
  // Plain notation is used when no zeros would have to be invented on the right and the value does
  // not start too far below the point. 0.000001 has left_digits -5 and stays plain; 0.0000001 has
  // -6 and becomes 1E-7.
  if (exponent_ <= 0 && left_digits > -6) {
    dot_place = left_digits;
  }
  std::string out;
  if (negative_) {
    out += '-';
  }
  if (dot_place <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dot_place), '0');
    out += digits;
  } else if (dot_place >= length) {
    out += digits;
    out.append(static_cast<std::size_t>(dot_place - length), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(dot_place));
    out += '.';
    out.append(digits, static_cast<std::size_t>(dot_place), std::string::npos);
  }
  if (left_digits != dot_place) {
    // The exponent still owed after placing the point: 1E+3 has left_digits 4 and dot_place 1, so
    // 3 is shown.
    const long long shown = left_digits - dot_place;
    out += 'E';
    out += shown >= 0 ? '+' : '-';
    out += std::to_string(shown >= 0 ? shown : -shown);
  }
  return out;
}

// Must agree with operator==, which ignores the sign of zero and trailing zeros; otherwise equal
// values could land in different hash buckets.
std::size_t Decimal::hash() const {
  if (coefficient_.is_zero()) {
    return 0;
  }
  // Hash the value with trailing zeros stripped so that 1.0 and 1.00 agree.
  cpp_int coefficient = coefficient_;
  long long exponent = exponent_;
  if (is_small(coefficient)) {
    std::uint64_t v = small_value(coefficient);
    // Ends because the coefficient is not zero: 100 becomes 1 with the exponent raised by two.
    while (v % 10 == 0) {
      v /= 10;
      ++exponent;
    }
    coefficient = v;
  } else {
    cpp_int q;
    cpp_int r;
    // Stripping can shrink the number to one limb, as 10^20 becomes 1. It then hashes the same as
    // a value that took the short path, since both feed the same loop below.
    for (;;) {
      boost::multiprecision::divide_qr(coefficient, cpp_int(10), q, r);
      if (!r.is_zero()) {
        break;
      }
      coefficient = std::move(q);
      ++exponent;
    }
  }
  std::size_t seed = std::hash<long long>{}(exponent) ^ (negative_ ? 0x9e3779b97f4a7c15ULL : 0);
  const limb_type* limbs = coefficient.backend().limbs();
  for (unsigned i = 0; i < coefficient.backend().size(); ++i) {
    seed ^= std::hash<std::uint64_t>{}(limbs[i]) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

std::ostream& operator<<(std::ostream& out, const Decimal& value) { return out << value.to_string(); }

}  // namespace tallyvane
