#pragma once

// Reading the service's JSON answers without trusting their shape: every
// accessor checks the type and gives nullopt for a missing, null or
// wrongly typed value. Internal to this folder.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenmark::restjson {

using Json = nlohmann::json;

// The parsed body, or a problem saying why there is none.
// NOLINTNEXTLINE(bugprone-exception-escape): freeing JSON values does not throw
struct ParsedJson {
    Json value;
    std::string problem;
};
ParsedJson Parse(std::string_view body);

// The member `name` of `object` when `object` is an object holding it, else nullptr.
const Json* Member(const Json& object, std::string_view name);

// Text: a string, or a number as its plain decimal text.
std::optional<std::string> Text(const Json* value);
// A whole number: an integer, a float with no fraction, or a string of digits.
std::optional<std::int64_t> Integer(const Json* value);
// A number as plain decimal text ("9.0", "23.976", "15230"); a string is
// taken when it is such a decimal already.
std::optional<std::string> Decimal(const Json* value);
// true/false, 1/0, "true"/"false", "1"/"0".
std::optional<bool> Boolean(const Json* value);

} // namespace quenmark::restjson
