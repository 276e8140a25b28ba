/*
 * Answers questions about currency codes from fixed tables: whether a code is known, which major
 * currency a minor-unit quote code belongs to, and how many decimals an amount is shown with. The
 * functions share no changing state and match case exactly, so the caller has to pass a code in
 * the expected form. BTC stands outside the ISO list and therefore has a check of its own and an
 * entry among the special decimals.
 */
#include "app/utils/currency_codes.h"

#include <QLatin1StringView>
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace tallyvane {

const QStringList REPORTING_CURRENCIES = {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("BTC"),
                                          QStringLiteral("GBP"), QStringLiteral("CHF"), QStringLiteral("JPY"),
                                          QStringLiteral("CAD"), QStringLiteral("AUD"), QStringLiteral("SEK"),
                                          QStringLiteral("NOK"), QStringLiteral("DKK")};

// Begins with the eleven reporting currencies in the same order, so the two lists read alike at
// the top.
const QStringList COMMON_TRANSACTION_CURRENCIES = {
    QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("BTC"), QStringLiteral("GBP"), QStringLiteral("CHF"),
    QStringLiteral("JPY"), QStringLiteral("CAD"), QStringLiteral("AUD"), QStringLiteral("SEK"), QStringLiteral("NOK"),
    QStringLiteral("DKK"), QStringLiteral("HKD"), QStringLiteral("SGD"), QStringLiteral("NZD"), QStringLiteral("PLN"),
    QStringLiteral("CZK"), QStringLiteral("HUF"), QStringLiteral("ZAR"), QStringLiteral("ILS"), QStringLiteral("INR"),
    QStringLiteral("CNY"), QStringLiteral("KRW"), QStringLiteral("TWD"), QStringLiteral("BRL"), QStringLiteral("MXN")};

namespace {

// ISO 4217's list of current codes, sorted for the binary search.
constexpr std::string_view ISO_CODES[] = {
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT", "BGN", "BHD", "BIF",
    "BMD", "BND", "BOB", "BOV", "BRL", "BSD", "BTN", "BWP", "BYN", "BZD", "CAD", "CDF", "CHE", "CHF", "CHW", "CLF",
    "CLP", "CNY", "COP", "COU", "CRC", "CUP", "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN", "ETB", "EUR",
    "FJD", "FKP", "GBP", "GEL", "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD", "HNL", "HTG", "HUF", "IDR", "ILS",
    "INR", "IQD", "IRR", "ISK", "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW", "KRW", "KWD", "KYD", "KZT",
    "LAK", "LBP", "LKR", "LRD", "LSL", "LYD", "MAD", "MDL", "MGA", "MKD", "MMK", "MNT", "MOP", "MRU", "MUR", "MVR",
    "MWK", "MXN", "MXV", "MYR", "MZN", "NAD", "NGN", "NIO", "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK", "PHP",
    "PKR", "PLN", "PYG", "QAR", "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK", "SGD", "SHP", "SLE",
    "SLL", "SOS", "SRD", "SSP", "STN", "SVC", "SYP", "SZL", "THB", "TJS", "TMT", "TND", "TOP", "TRY", "TTD", "TWD",
    "TZS", "UAH", "UGX", "USD", "USN", "UYI", "UYU", "UYW", "UZS", "VED", "VES", "VND", "VUV", "WST", "XAF", "XAG",
    "XAU", "XCD", "XCG", "XDR", "XOF", "XPD", "XPF", "XPT", "XSU", "XUA", "YER", "ZAR", "ZMW", "ZWG", "ZWL"};

// Codes whose minor unit is not the hundredth.
struct MinorDigits {
  std::string_view code;
  int digits;
};
// Searched from front to back, so the order carries no meaning. A code with two decimals needs no
// entry here.
constexpr MinorDigits OTHER_MINOR_DIGITS[] = {
    {"BHD", 3}, {"BIF", 0}, {"BTC", 8}, {"CLF", 4}, {"CLP", 0}, {"DJF", 0}, {"GNF", 0}, {"IQD", 3}, {"ISK", 0},
    {"JOD", 3}, {"JPY", 0}, {"KMF", 0}, {"KRW", 0}, {"KWD", 3}, {"LYD", 3}, {"OMR", 3}, {"PYG", 0}, {"RWF", 0},
    {"TND", 3}, {"UGX", 0}, {"UYI", 0}, {"UYW", 4}, {"VND", 0}, {"VUV", 0}, {"XAF", 0}, {"XOF", 0}, {"XPF", 0}};

std::string ascii(const QString& code) { return code.toStdString(); }

}  // namespace

// BTC is tested first because the ISO table does not hold it. The comparison is exact: "usd" or "
// USD" is not found.
bool is_known_currency_code(const QString& code) {
  if (code == QLatin1StringView("BTC")) {
    return true;
  }
  // Kept in a named variable because the string_view below points into it during the search.
  const std::string text = ascii(code);
  return std::binary_search(std::begin(ISO_CODES), std::end(ISO_CODES), std::string_view(text));
}

// "GBp" gives "GBP", but "GBP" itself matches nothing and gives nullopt, so a price already in
// pounds is not taken for pence. Changing the case of the code before this call would lose that
// difference.
std::optional<QString> major_unit_of_minor_code(const QString& code) {
  if (code == QLatin1StringView("GBp") || code == QLatin1StringView("GBX")) {
    return QStringLiteral("GBP");
  }
  if (code == QLatin1StringView("ZAc")) {
    return QStringLiteral("ZAR");
  }
  if (code == QLatin1StringView("ILA")) {
    return QStringLiteral("ILS");
  }
  return std::nullopt;
}

// JPY finds 0 and KWD finds 3, while EUR has no entry and reaches the fallback of 2, as does an
// empty or unknown code.
int currency_display_decimals(const QString& code) {
  const std::string text = ascii(code);
  for (const MinorDigits& entry : OTHER_MINOR_DIGITS) {
    if (entry.code == text) {
      return entry.digits;
    }
  }
  return 2;
}

}  // namespace tallyvane
