// Decimal text as the database, the form and the vectors give it: parsing, printing and reading
// back, and the arithmetic the figures apply to a parsed value.
#include "app/utils/decimal.h"
#include "fuzz_support.h"

#include <cmath>
#include <stdexcept>

using namespace tallyvane;

namespace {

bool same_parts(const Decimal& a, const Decimal& b) {
  return a.negative_sign() == b.negative_sign() && a.coefficient() == b.coefficient() && a.exponent() == b.exponent();
}

void exercise(const Decimal& value) {
  // Padding to two places is as long as the exponent is large; keep runs fast.
  if (value.exponent() > -1000 && value.exponent() < 1000) {
    const std::string fixed = value.to_fixed(2);
    const Decimal rounded = value.round_places(2);
    fuzz::check(Decimal::from_string(fixed) == rounded, "to_fixed(2) reads back as round_places(2)");
  }
  const double approx = value.to_double();
  fuzz::check(!std::isnan(approx), "to_double is a number");
  const Decimal twice = value + value;
  fuzz::check(twice.sign() == value.sign(), "doubling keeps the sign");
  fuzz::check((value - value).is_zero(), "x - x is zero");
  if (!value.is_zero()) {
    try {
      const Decimal one = value / value;
      fuzz::check(one == Decimal(1), "x / x is one");
    } catch (const std::overflow_error&) {
    }
  }
  try {
    value* value;
  } catch (const std::overflow_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::text_of(data, size);
  Decimal parsed;
  try {
    parsed = Decimal::from_string(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  const std::string printed = parsed.to_string();
  const Decimal again = Decimal::from_string(printed);
  fuzz::check(same_parts(parsed, again), "to_string reads back to the same parts");
  fuzz::check(again.to_string() == printed, "to_string is stable");
  fuzz::check(parsed == again && parsed.hash() == again.hash(), "equal values hash alike");
  try {
    // Arithmetic results are rounded to the context, which may overflow.
    exercise(parsed + Decimal(0));
  } catch (const std::overflow_error&) {
  }
  return 0;
}
