#include "rest/RestJson.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quenmark::restjson {
namespace {

bool IsPlainDecimal(std::string_view s) {
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    const auto dot = s.find('.');
    const auto whole = s.substr(0, dot);
    const auto fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    const auto digits = [](std::string_view d) {
        return d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return !whole.empty() && digits(whole) && digits(fraction) &&
           (dot == std::string_view::npos || !fraction.empty());
}

std::string FloatText(double value) {
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc{})
        return "0";
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

ParsedJson Parse(std::string_view body) {
    ParsedJson parsed;
    if (body.empty()) {
        parsed.problem = "the answer is empty";
        return parsed;
    }
    // The library reports a bad document only by throwing; its own exception
    // type is caught here and becomes the reason.
    try {
        parsed.value = Json::parse(body.begin(), body.end());
    } catch (const Json::exception& e) {
        parsed.value = nullptr;
        parsed.problem = std::string("the answer is no valid JSON: ") + e.what();
    }
    return parsed;
}

const Json* Member(const Json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> Text(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get_ref<const std::string&>();
    if (value->is_number_integer())
        return std::to_string(value->get<std::int64_t>());
    if (value->is_number_unsigned())
        return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_float())
        return FloatText(value->get<double>());
    return std::nullopt;
}

std::optional<std::int64_t> Integer(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_float()) {
        const double v = value->get<double>();
        // Outside +-2^63 no double converts safely.
        if (std::trunc(v) != v || std::fabs(v) >= 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        std::int64_t v = 0;
        const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
        if (result.ec != std::errc{} || result.ptr != s.data() + s.size())
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::optional<std::string> Decimal(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return Text(value);
    if (value->is_string() && IsPlainDecimal(value->get_ref<const std::string&>()))
        return value->get_ref<const std::string&>();
    return std::nullopt;
}

std::optional<bool> Boolean(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (const auto number = Integer(value); number && (*number == 0 || *number == 1))
        return *number == 1;
    if (value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        if (s == "true")
            return true;
        if (s == "false")
            return false;
    }
    return std::nullopt;
}

} // namespace quenmark::restjson
