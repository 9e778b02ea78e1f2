#include "api/AnswerRows.h"

#include "platform/AnswerLimits.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmark {

namespace {

// The elements from the root down to a row's array data, unprefixed.
constexpr std::array<std::string_view, 9> kPathToData = {
    "methodResponse", "params", "param", "value", "struct", "member", "value", "array", "data"};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes a name stops at: a blank, '/' or '>' end it; '\0' and '<' make it
// no name at all. A table, since every tag of every answer passes here.
constexpr std::array<bool, 256> NameStops() {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {' ', '\t', '\n', '\r', '/', '>', '\0', '<'})
        stops[c] = true;
    return stops;
}
constexpr std::array<bool, 256> kNameStops = NameStops();

bool StopsName(char c) {
    return kNameStops[static_cast<unsigned char>(c)];
}

// The spans [from, to) to remove, or nothing when the text is not followed
// to its end. Walks tag to tag with pointers: a full answer is some 200,000
// tags, and this runs on every search.
class RowScanner {
public:
    RowScanner(std::string_view text, std::size_t maxRows)
        : begin_(text.data()), end_(text.data() + text.size()), maxRows_(maxRows) {
        open_.reserve(32);
    }

    bool Run() {
        for (const char* at = NextTag(begin_); at != end_; at = NextTag(at)) {
            const char next = at + 1 < end_ ? at[1] : '\0';
            if (next == '/')
                at = EndTag(at);
            else if (next == '?')
                at = Past(at, "?>");
            else if (next != '!')
                at = StartTag(at);
            else if (Starts(at, "<!--"))
                at = Past(at, "-->");
            else if (Starts(at, "<![CDATA["))
                at = Past(at, "]]>");
            else
                return false; // a document type: the loaders refuse it anyway
            if (at == nullptr)
                return false;
        }
        return open_.empty();
    }

    std::vector<std::pair<std::size_t, std::size_t>> cuts;

private:
    // The next '<' from `at`, or end_.
    const char* NextTag(const char* at) const {
        const void* found = std::memchr(at, '<', static_cast<std::size_t>(end_ - at));
        return found != nullptr ? static_cast<const char*>(found) : end_;
    }

    bool Starts(const char* at, std::string_view prefix) const {
        return static_cast<std::size_t>(end_ - at) >= prefix.size() &&
               std::memcmp(at, prefix.data(), prefix.size()) == 0;
    }

    // Just past the first `close` at or after `at`, or null.
    const char* Past(const char* at, std::string_view close) const {
        const std::string_view rest(at, static_cast<std::size_t>(end_ - at));
        const std::size_t found = rest.find(close);
        return found == std::string_view::npos ? nullptr : at + found + close.size();
    }

    // True while every open element lies on the path to a row's data.
    bool OnPath() const { return pathDepth_ == open_.size(); }

    const char* StartTag(const char* at) {
        const char* const nameBegin = at + 1;
        const char* i = nameBegin;
        while (i < end_ && !StopsName(*i))
            ++i;
        if (i == nameBegin || (i < end_ && (*i == '\0' || *i == '<')))
            return nullptr;
        const std::string_view name(nameBegin, static_cast<std::size_t>(i - nameBegin));
        // Attribute values may hold '>' but never '<'; skip them whole.
        for (char quote = 0; i < end_; ++i) {
            const char c = *i;
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                return nullptr;
            } else if (c == '>') {
                break;
            }
        }
        if (i == end_)
            return nullptr;
        const bool empty = i[-1] == '/';
        if (OnPath() && open_.size() == kPathToData.size()) {
            // A child of the rows' data: a row when it is a value.
            if (cutFrom_ == nullptr && name == "value" && rows_++ >= maxRows_)
                cutFrom_ = at;
        }
        if (!empty) {
            const bool onPath =
                OnPath() && open_.size() < kPathToData.size() && name == kPathToData[open_.size()];
            open_.push_back(name);
            if (onPath)
                ++pathDepth_;
            if (onPath && open_.size() == kPathToData.size()) {
                rows_ = 0;
                cutFrom_ = nullptr;
            }
        }
        return i + 1;
    }

    // An end tag must name the element open last, so it is compared with
    // that name rather than read first.
    const char* EndTag(const char* at) {
        if (open_.empty())
            return nullptr;
        const std::string_view name = open_.back();
        const char* i = at + 2;
        if (static_cast<std::size_t>(end_ - i) < name.size() ||
            std::memcmp(i, name.data(), name.size()) != 0)
            return nullptr;
        i += name.size();
        if (i < end_ && !StopsName(*i))
            return nullptr; // a longer name
        while (i < end_ && IsSpace(*i))
            ++i;
        if (i == end_ || *i != '>')
            return nullptr;
        if (OnPath() && open_.size() == kPathToData.size() && cutFrom_ != nullptr) {
            cuts.emplace_back(cutFrom_ - begin_, at - begin_);
            cutFrom_ = nullptr;
        }
        if (OnPath())
            --pathDepth_;
        open_.pop_back();
        return i + 1;
    }

    const char* begin_;
    const char* end_;
    std::size_t maxRows_;
    std::vector<std::string_view> open_;
    std::size_t pathDepth_ = 0;
    std::size_t rows_ = 0;
    const char* cutFrom_ = nullptr;
};

} // namespace

void CapAnswerRows(std::string& answer, std::size_t maxRows) {
    // Markup in UTF-16 or UTF-32 is not ASCII: leave it to the loaders.
    if (answer.find('\0') != std::string::npos)
        return;
    RowScanner scanner(answer, maxRows);
    if (!scanner.Run() || scanner.cuts.empty())
        return;
    std::string kept;
    std::size_t removed = 0;
    for (const auto& [from, to] : scanner.cuts)
        removed += to - from;
    kept.reserve(answer.size() - removed);
    std::size_t at = 0;
    for (const auto& [from, to] : scanner.cuts) {
        kept.append(answer, at, from - at);
        at = to;
    }
    kept.append(answer, at, std::string::npos);
    answer = std::move(kept);
}

void CapLargeAnswerRows(std::string& answer) {
    if (answer.size() > kAnswerBytesKeptWhole)
        CapAnswerRows(answer, kMaxAnswerRows);
}

} // namespace quenmark
