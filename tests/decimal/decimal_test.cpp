/*
 * Tests Decimal in two ways: against a file of vectors made with Python's decimal module, and with
 * short cases written out below. The file is read once and grouped by operation; each
 * parameterised test takes one operation, lets run_vector compute every line of it, and compares
 * the text with the last token. Failures are turned into marker texts, so an expected exception is
 * compared like any other result. Text is compared rather than value because 1.0 and 1.00 are
 * equal yet have to print differently.
 */
#include "app/utils/decimal.h"
#include "support/core/case_name.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace tallyvane {
namespace {

// ---------------------------------------------------------------------------------------------
// Reference vectors from Python's decimal module (tests/decimal/gen_decimal_vectors.py).

struct Vector {
  // Counts from 1 and includes comments and blank lines, so a failure message points at the right
  // place in the file.
  int line = 0;
  std::vector<std::string> tokens;  // op, operands..., expected
};

const std::map<std::string, std::vector<Vector>>& vectors_by_op() {
  // Filled on the first call by a lambda run on the spot, then shared by all operations. A fixture
  // file that cannot be opened leaves the map empty, which the test reports as missing vectors.
  static const std::map<std::string, std::vector<Vector>> vectors = [] {
    std::map<std::string, std::vector<Vector>> by_op;
    std::ifstream in(std::string(TALLYVANE_TEST_FIXTURES_DIR) + "/decimal_vectors.txt");
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
      ++line;
      if (text.empty() || text[0] == '#') {
        continue;
      }
      Vector vector{line, {}};
      std::istringstream fields(text);
      for (std::string token; fields >> token;) {
        vector.tokens.push_back(token);
      }
      by_op[vector.tokens.front()].push_back(vector);
    }
    return by_op;
  }();
  return vectors;
}

double parse_double(const std::string& text) {
  double value = 0.0;
  // std::from_chars ignores the locale. It also stops quietly at the first character it cannot
  // use, hence the check that it reached the end.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ec, std::errc()) << text;
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

// Runs `compute` and turns the two expected failures into the generator's markers.
template <typename Fn>
std::string outcome(Fn compute) {
  // None of these exception types derives from another, so their order is free. Any other
  // exception passes through and fails the test.
  try {
    return compute();
  } catch (const std::overflow_error&) {
    return "!overflow";
  } catch (const std::domain_error&) {
    return "!divzero";
  } catch (const std::invalid_argument&) {
    return "!invalid";
  }
}

// The list t still holds the operation at t[0], so operands begin at t[1].
std::string run_vector(const std::string& op, const std::vector<std::string>& t) {
  auto dec = [](const std::string& text) { return Decimal::from_string(text); };
  if (op == "parse") {
    // Parsing happens inside the lambda, so a refused text ends as a marker too and not as an
    // escaped exception.
    return outcome([&] { return dec(t[1]).to_string(); });
  }
  if (op == "add") {
    return outcome([&] { return (dec(t[1]) + dec(t[2])).to_string(); });
  }
  if (op == "sub") {
    return outcome([&] { return (dec(t[1]) - dec(t[2])).to_string(); });
  }
  if (op == "mul") {
    return outcome([&] { return (dec(t[1]) * dec(t[2])).to_string(); });
  }
  if (op == "div") {
    return outcome([&] { return (dec(t[1]) / dec(t[2])).to_string(); });
  }
  if (op == "neg") {
    return outcome([&] { return (-dec(t[1])).to_string(); });
  }
  if (op == "abs") {
    return outcome([&] { return dec(t[1]).abs().to_string(); });
  }
  if (op == "cmp") {
    const Decimal a = dec(t[1]);
    const Decimal b = dec(t[2]);
    const auto order = a <=> b;
    // Brings the ordering to the -1, 0 or 1 used in the file.
    const int cmp = order < 0 ? -1 : (order > 0 ? 1 : 0);
    // The operators must agree with <=>.
    EXPECT_EQ(a == b, cmp == 0) << t[1] << " " << t[2];
    EXPECT_EQ(a < b, cmp < 0) << t[1] << " " << t[2];
    // Equal values must hash alike, as 1.0 and 1.00 do. Unequal ones may collide, so nothing is
    // asked of them.
    if (cmp == 0) {
      EXPECT_EQ(a.hash(), b.hash()) << t[1] << " " << t[2];
    }
    return std::to_string(cmp);
  }
  if (op == "round") {
    return outcome([&] { return dec(t[1]).round_places(std::stoi(t[2])).to_string(); });
  }
  if (op == "fixed") {
    return outcome([&] { return dec(t[1]).to_fixed(std::stoi(t[2])); });
  }
  if (op == "fromdouble") {
    return Decimal::from_double(parse_double(t[1])).to_string();
  }
  if (op == "exactdouble") {
    return Decimal::from_double_exact(parse_double(t[1])).to_string();
  }
  if (op == "todouble") {
    // On a match the expected token itself is returned, because the same double can be written in
    // several ways and the caller compares texts.
    const double got = dec(t[1]).to_double();
    const double want = parse_double(t[2]);
    // Bitwise, so that -0.0 and 0.0 differ.
    return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want) ? t[2]
                                                                                   : "got " + std::to_string(got);
  }
  // An operation without a branch fails loudly; the empty text returned after it is only there to
  // end the function.
  ADD_FAILURE() << "unknown vector op " << op;
  return {};
}

class DecimalVectors : public ::testing::TestWithParam<std::string> {};

TEST_P(DecimalVectors, MatchesPythonDecimal) {
  const auto& all = vectors_by_op();
  const auto found = all.find(GetParam());
  // Without this an operation missing from the file would pass with nothing checked.
  ASSERT_NE(found, all.end()) << "no vectors for " << GetParam() << " in decimal_vectors.txt";
  for (const Vector& vector : found->second) {
    const auto& t = vector.tokens;
    EXPECT_EQ(run_vector(t[0], t), t.back()) << "decimal_vectors.txt:" << vector.line;
  }
}

// Operations are run by name, so a new one in the file is not tested until it is listed here and
// handled in run_vector.
INSTANTIATE_TEST_SUITE_P(Ops, DecimalVectors,
                         ::testing::Values("parse", "add", "sub", "mul", "div", "neg", "abs", "cmp", "round", "fixed",
                                           "fromdouble", "exactdouble", "todouble"),
                         CaseName{});

// ---------------------------------------------------------------------------------------------
// Readable cases.

Decimal d(const char* text) { return Decimal::from_string(text); }

TEST(Decimal, PercentOfTotalIsRoundedAtEachStep) {
  // The quotient is already rounded to 28 digits before the multiplication, which then only moves
  // the point.
  EXPECT_EQ((Decimal(600) / Decimal(1050) * Decimal(100)).to_string(), "57.14285714285714285714285714");
  EXPECT_EQ((Decimal(600) / Decimal(1050)).to_string(), "0.5714285714285714285714285714");
}

TEST(Decimal, ExactQuotientsTakeTheIdealExponent) {
  EXPECT_EQ((Decimal(10) / Decimal(2)).to_string(), "5");
  // The ideal exponent is that of the dividend less that of the divisor, here -2 - 0 = -2, hence
  // 4.00. A quotient that needs more places, like 1 / 4, takes as many as it must.
  EXPECT_EQ((d("12.00") / Decimal(3)).to_string(), "4.00");
  EXPECT_EQ((Decimal(1) / Decimal(4)).to_string(), "0.25");
  EXPECT_EQ((Decimal(1) / Decimal(3)).to_string(), "0.3333333333333333333333333333");
}

TEST(Decimal, TrailingZerosAreKept) {
  // A product adds the exponents and a sum takes the smaller one, so 0.00 + 5 becomes 5.00.
  EXPECT_EQ((d("1.0") * Decimal(3)).to_string(), "3.0");
  EXPECT_EQ((d("1.10") + d("2.205")).to_string(), "3.305");
  EXPECT_EQ((d("0.00") + Decimal(5)).to_string(), "5.00");
  EXPECT_EQ(d("1.0"), d("1.00"));
}

TEST(Decimal, RoundsHalfEvenAtTheTwentyEighthDigit) {
  // An exact half goes to the even neighbour: ...678 stays and ...677 moves up to ...678. Anything
  // beyond the half rounds up. The last sum, 10^28, has 29 digits and so moves into exponent form.
  EXPECT_EQ((d("1234567890123456789012345678") + d("0.5")).to_string(), "1234567890123456789012345678");
  EXPECT_EQ((d("1234567890123456789012345677") + d("0.5")).to_string(), "1234567890123456789012345678");
  EXPECT_EQ((d("1234567890123456789012345678") + d("0.50000000000000000000001")).to_string(),
            "1234567890123456789012345679");
  EXPECT_EQ((d("9999999999999999999999999999") + Decimal(1)).to_string(), "1.000000000000000000000000000E+28");
}

// A value built from its parts is rounded as any result (Python's +Decimal(c).scaleb(e)).
TEST(Decimal, FromPartsRoundsLikeAResult) {
  struct Case {
    const char* coefficient;
    long long exponent;
    bool negative;
    const char* expected;
  };
  const Case cases[] = {
      {"12345678901234567890123456785", -2, false, "123456789012345678901234567.8"},    // half to even: stays
      {"12345678901234567890123456795", -2, true, "-123456789012345678901234568.0"},    // half to even: up
      {"99999999999999999999999999995", -30, false, "0.1000000000000000000000000000"},  // carries a digit
      {"123", -5, false, "0.00123"},
      {"10000000000000000000000000000000000000001", -45, false, "0.00001000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    // The coefficients are longer than any built-in integer holds, so they are given as cpp_int.
    // The 41 digits of the last case lose 13, which moves the exponent from -45 to -32.
    const Decimal value = Decimal::from_parts(c.negative, boost::multiprecision::cpp_int(c.coefficient), c.exponent);
    EXPECT_EQ(value.to_string(), c.expected) << c.coefficient;
  }
}

TEST(Decimal, DoublesEnterThroughTheirShortestText) {
  // Whole doubles keep a ".0" as in Python's repr, up to 1e15; from 1e16 on the exponent form
  // takes over.
  const std::vector<std::pair<double, const char*>> cases = {
      {221.4, "221.4"},
      {0.1, "0.1"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {1e22, "1E+22"},
      {1e-7, "1E-7"},
      {35.0, "35.0"},
      {5e-324, "5E-324"},
      {1e15, "1000000000000000.0"},
      {1e16, "1E+16"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(Decimal::from_double(value).to_string(), text) << value;
  }
}

TEST(Decimal, DoublesRoundTrip) {
  // The fixed seed gives the same values on each run. Random bit patterns reach subnormals and
  // extreme exponents; NaN and infinity are skipped because from_double refuses them.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::bit_cast<double>(rng());
    if (!std::isfinite(value)) {
      continue;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Decimal::from_double(value).to_double()),
              std::bit_cast<std::uint64_t>(value))
        << value;
  }
}

TEST(Decimal, ExactDoubleValueFormatsLikePrintf) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-6, 12);
  for (int i = 0; i < 5000; ++i) {
    const double value = unit(rng) * std::pow(10.0, scale(rng));
    for (int places : {0, 2, 4}) {
      char expected[512];
      // Uses printf as the reference, which rounds the exact binary value of the double and not
      // its shortest text.
      std::snprintf(expected, sizeof expected, "%.*f", places, value);
      EXPECT_EQ(Decimal::from_double_exact(value).to_fixed(places), expected) << value;
    }
  }
  EXPECT_EQ(Decimal::from_double_exact(2.675).to_fixed(2), "2.67");  // 2.67499999...
  // The same double, but entered as the text 2.675: now a true half, which goes to the even digit
  // 8.
  EXPECT_EQ(Decimal::from_double(2.675).to_fixed(2), "2.68");
}

TEST(Decimal, NonFiniteDoublesAreRefused) {
  for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(Decimal::from_double(value), std::invalid_argument);
    EXPECT_THROW(Decimal::from_double_exact(value), std::invalid_argument);
  }
}

TEST(Decimal, FixedTextRoundsHalfEvenAndKeepsTheMinus) {
  // Negative places round to the left of the point: 125 at -1 is 12.5 tens, a half that goes to
  // the even 12, so 120. A value that rounds to zero keeps its minus.
  const std::vector<std::tuple<const char*, int, const char*>> cases = {
      {"0.125", 2, "0.12"},       {"0.135", 2, "0.14"},   {"-0.004", 2, "-0.00"}, {"-0", 2, "-0.00"},
      {"12345.6", 2, "12345.60"}, {"1E+3", 2, "1000.00"}, {"2.5", 0, "2"},        {"3.5", 0, "4"},
      {"125", -1, "120"},         {"135", -1, "140"},     {"1E+3", -2, "1000"},   {"-0.4", -1, "-0"},
  };
  for (const auto& [text, places, expected] : cases) {
    EXPECT_EQ(d(text).to_fixed(places), expected) << text << " @" << places;
  }
  EXPECT_EQ(d("0.125").round_places(2).to_string(), "0.12");
  EXPECT_EQ(d("-0.004").round_places(2).to_string(), "-0.00");
  // Unlike to_fixed, which writes 120, rounding leaves the exponent at 1, so the text shows only
  // the digits that remain.
  EXPECT_EQ(d("125").round_places(-1).to_string(), "1.2E+2");
}

TEST(Decimal, SignAndZero) {
  EXPECT_TRUE(d("-0").is_zero());
  // A zero with a minus counts as neither negative nor positive, although its text keeps the sign.
  EXPECT_FALSE(d("-0").is_negative());
  EXPECT_EQ(d("-0").sign(), 0);
  EXPECT_EQ(d("-0"), Decimal(0));
  EXPECT_TRUE(d("-0.01").is_negative());
  EXPECT_EQ(d("-2.5").sign(), -1);
  EXPECT_EQ(d("2.5").abs(), d("2.5"));
  EXPECT_EQ(d("-2.5").abs().to_string(), "2.5");
  EXPECT_EQ((-d("0")).to_string(), "0");  // as Python: -Decimal(0) is 0
  EXPECT_EQ((Decimal(0) * Decimal(-5)).to_string(), "-0");
}

TEST(Decimal, ComparesWithIntegers) {
  EXPECT_TRUE(d("1.5") > 1);
  EXPECT_TRUE(0 < d("0.0001"));
  EXPECT_TRUE(d("-0.00") == 0);
  EXPECT_TRUE(d("100.0") >= 100);
  // Both exponents lie far outside the range of a double, so a comparison by way of doubles would
  // not do.
  EXPECT_TRUE(d("-1E+500") < d("1E-500"));
}

TEST(Decimal, IntegerConstructorsAreExact) {
  // The lowest long long has no positive counterpart in its type, so negating it there would
  // overflow. The unsigned maximum does not fit a long long at all.
  EXPECT_EQ(Decimal(std::numeric_limits<long long>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<unsigned long long>::max()).to_string(), "18446744073709551615");
  EXPECT_EQ(Decimal(std::size_t{12}).to_string(), "12");
  EXPECT_EQ(Decimal(-7).to_string(), "-7");
  EXPECT_EQ(Decimal().to_string(), "0");
}

TEST(Decimal, ParsingTrimsBlanksAndRefusesWhatItCannotRepresent) {
  EXPECT_EQ(d("  42  ").to_string(), "42");
  EXPECT_EQ(d("\t-3.5\n").to_string(), "-3.5");
  // Python accepts these; this type has no NaN or infinity, and bounds the exponent.
  for (const char* text : {"NaN", "Inf", "-Infinity", "sNaN", "", "   ", "1E+1000000000", "1E-1000000000"}) {
    EXPECT_THROW(d(text), std::invalid_argument) << text;
  }
  // The largest exponent that parses; one more, in the list above, is refused.
  EXPECT_EQ(d("1E+999999999").to_string(), "1E+999999999");
}

TEST(Decimal, FailuresThrow) {
  EXPECT_THROW(Decimal(1) / Decimal(0), std::domain_error);
  // Zero divided by zero raises the same error as any other division by zero.
  EXPECT_THROW(Decimal(0) / d("0.00"), std::domain_error);
  // Results are held to an exponent of 999999, and this product would be 9E+1000000. Parsing
  // allows more, which is how the rounding case below gets its 1E+1000001.
  EXPECT_THROW(d("9E+999999") * Decimal(10), std::overflow_error);
  // Below the smallest exponent the value fades out instead of failing.
  EXPECT_EQ((d("1E-999999") * d("1E-999999")).to_string(), "0E-1000026");
  EXPECT_THROW(d("1E+1000001").round_places(2), std::overflow_error);
  EXPECT_THROW(Decimal(1).to_fixed(2'000'000), std::invalid_argument);
}

TEST(Decimal, EqualValuesHashEqual) {
  // Seven entries hold three values: 1, 0 and 100.
  std::unordered_set<Decimal> set{d("1.0"), d("1.00"), d("1"), d("0"), d("-0.000"), d("1E+2"), d("100.0")};
  EXPECT_EQ(set.size(), 3U);
  // Parsing keeps all 30 digits, more than a result would, and the hash must ignore the zeros
  // after the point.
  EXPECT_EQ(std::hash<Decimal>{}(d("123456789012345678901234567890")),
            std::hash<Decimal>{}(d("123456789012345678901234567890.000")));
}

TEST(Decimal, CompoundAssignmentMatchesOperators) {
  Decimal total;
  for (const char* amount : {"10.5", "0.25", "-3", "1E+2"}) {
    total += d(amount);
  }
  EXPECT_EQ(total.to_string(), "107.75");
  // Leaves 100.00, then 150.000 after the multiplication, so three places reach the division.
  total -= d("7.75");
  total *= d("1.5");
  total /= Decimal(3);
  EXPECT_EQ(total.to_string(), "50.000");  // ideal exponent of 150.000 / 3
}

TEST(Decimal, StreamsAsItsText) {
  std::ostringstream out;
  out << d("-1.50E-8");
  EXPECT_EQ(out.str(), "-1.50E-8");
}

}  // namespace
}  // namespace tallyvane
