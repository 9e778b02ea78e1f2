/*
 * Parses an answer into a JSON tree of limited size and reads single values from it as text,
 * numbers or flags. Parse checks the length, then lets the library's SAX parser drive
 * BoundedBuilder, whose handlers return false to stop the parse once a cap is passed. Member
 * returns a pointer that may be null and the readers accept null, so lookups chain without checks
 * between them. Decimal and Boolean build on Text and Integer, so a change to those two reaches
 * them as well.
 */
#include "rest/RestJson.h"

#include "rest/RestLimits.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace quenmark::restjson {
namespace {

// Accepts "-1.5" and "15230"; refuses "5.", ".5", "1e5" and "+1". In "1.2.3" the split is at the
// first dot, and the rest, "2.3", fails the digit test.
bool IsPlainDecimal(std::string_view s) {
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    const auto dot = s.find('.');
    const auto whole = s.substr(0, dot);
    const auto fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    const auto digits = [](std::string_view d) {
        return d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // The digit test passes an empty part, so emptiness is checked separately on both sides of the
    // dot.
    return !whole.empty() && digits(whole) && digits(fraction) &&
           (dot == std::string_view::npos || !fraction.empty());
}

std::string FloatText(double value) {
    // Fixed notation has no exponent, so very large or small values run to over 300 characters;
    // the buffer holds the longest of them.
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc{})
        return "0";
    std::string text(buffer, result.ptr);
    // The shortest form of 9.0 is "9"; the added ".0" keeps it recognisable as a fraction number,
    // while 23.976 stays as it is.
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// Builds the tree from the parser's events and stops the parse past the
// depth or value cap, so no answer costs more than the caps allow.
// NOLINTNEXTLINE(bugprone-exception-escape): its destructor frees JSON values, which does not throw
class BoundedBuilder final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return Add(nullptr); }
    bool boolean(bool value) override { return Add(value); }
    bool number_integer(number_integer_t value) override { return Add(value); }
    bool number_unsigned(number_unsigned_t value) override { return Add(value); }
    bool number_float(number_float_t value, const string_t&) override { return Add(value); }
    bool string(string_t& value) override { return Add(std::move(value)); }
    bool binary(binary_t&) override { return Fail("binary values"); }
    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool key(string_t& name) override {
        // One key is enough at any depth: a nested container is placed under its name before its
        // own keys arrive and overwrite this one.
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_array() override { return Close(); }
    // The parser calls this for malformed text. When a handler stops the parse it is not called,
    // so the message set by Fail stays.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        problem_ = std::string("the answer is no valid JSON: ") + error.what();
        return false;
    }

    const std::string& Problem() const { return problem_; }
    Json Take() { return std::move(root_); }

private:
    bool Fail(const char* what) {
        problem_ = std::string("the answer holds too many ") + what;
        return false;
    }
    // Where a new value goes: the root, the open array's end, or the open
    // object's member named by the last key.
    Json* Place(Json value) {
        // Counts containers as well as plain values, but not member names.
        if (++values_ > kMaxRestJsonValues) {
            Fail("values");
            return nullptr;
        }
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated name reuses its slot, so the last value wins: {"a":1,"a":2} gives 2. Both
        // still count towards the cap.
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool Add(Json value) { return Place(std::move(value)) != nullptr; }
    bool Open(Json container) {
        // Limits how many containers are open at once, not how many there are in all; siblings
        // that have closed do not count.
        if (open_.size() >= kMaxRestJsonDepth)
            return Fail("nested levels");
        Json* placed = Place(std::move(container));
        if (placed == nullptr)
            return false;
        open_.push_back(placed);
        return true;
    }
    // The parser ends only containers it has started, so open_ is not empty here.
    bool Close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    // The open containers, outermost first. A pointer stays valid while its
    // container is open: only the innermost one grows.
    std::vector<Json*> open_;
    std::string key_;
    std::size_t values_ = 0;
    std::string problem_;
};

} // namespace

ParsedJson Parse(std::string_view body) {
    ParsedJson parsed;
    if (body.empty()) {
        parsed.problem = "the answer is empty";
        return parsed;
    }
    // Checked before parsing, so an oversized body costs no parsing work.
    if (body.size() > kMaxRestJsonBytes) {
        parsed.problem = "the answer is too large";
        return parsed;
    }
    BoundedBuilder builder;
    // By default the library also rejects anything but white space after the first complete value.
    const bool ok = Json::sax_parse(body.begin(), body.end(), &builder);
    if (!ok) {
        // The partly built tree is dropped with the builder; `value` stays null, and callers tell
        // failure by `problem` being set.
        parsed.problem = builder.Problem();
        return parsed;
    }
    parsed.value = builder.Take();
    return parsed;
}

// The pointer leads into `object` and is good only as long as that tree lives unchanged. A member
// holding JSON null is found, and the readers then turn it into nullopt.
const Json* Member(const Json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// An empty string is a value, not a missing one. true, false, null, arrays and objects give
// nullopt.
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
    // 5.0 gives 5, and 5.5 gives nullopt. The bound 9.2e18 lies just under 2^63, about 9.223e18,
    // so the cast stays in range.
    if (value->is_number_float()) {
        const double v = value->get<double>();
        // Outside +-2^63 no double converts safely.
        if (std::trunc(v) != v || std::fabs(v) >= 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        std::int64_t v = 0;
        const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole string must be used up: "12" and "-5" pass, while "12a", " 12", "+12" and an
        // empty string fail, as does a number too big for 64 bits.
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
    // The string is returned as spelled, so "9.50" keeps its last zero.
    if (value->is_string() && IsPlainDecimal(value->get_ref<const std::string&>()))
        return value->get_ref<const std::string&>();
    return std::nullopt;
}

std::optional<bool> Boolean(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // Integer also reads strings and whole floats, so "1", "0" and 1.0 are settled here and only
    // the words are left below. Another number, such as 2, ends as nullopt.
    if (const auto number = Integer(value); number && (*number == 0 || *number == 1))
        return *number == 1;
    // The words are compared exactly, so "True" gives nullopt.
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        if (s == "true")
            return true;
        if (s == "false")
            return false;
    }
    return std::nullopt;
}

} // namespace quenmark::restjson
