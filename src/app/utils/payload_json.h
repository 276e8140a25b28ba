#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tallyvane {

// The one text form of the insights payload, which the model reads twice (prompt and input), so it
// must not depend on the library's own writer: two-space indentation, ": " after keys, "," at line
// ends, "[]" and "{}" for empty containers, object members sorted by code point, everything
// outside printable ASCII as \u escapes (surrogate pairs above U+FFFF), integers as integers,
// doubles in their shortest round-trip form keeping ".0" when whole. Non-finite doubles, which
// JSON cannot hold, are written as null. Text that is not well-formed UTF-8 (surrogates, overlong
// forms, values above U+10FFFF, cut sequences) is written with U+FFFD for each bad part.
std::string to_payload_json_text(const nlohmann::ordered_json& value);

// Shortest text that reads back to the same double: positional from 1e-4 up to (not including)
// 1e16 with at least one digit after the point ("35.0", "0.0001"), scientific outside
// ("1e+16", "1.5e-05").
std::string format_shortest_double(double value);

}  // namespace tallyvane
