#include "api/AnswerRows.h"

#include <array>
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

// The spans [from, to) to remove, or nothing when the text is not followed
// to its end.
class RowScanner {
public:
    RowScanner(std::string_view text, std::size_t maxRows) : text_(text), maxRows_(maxRows) {}

    bool Run() {
        std::size_t at = 0;
        while ((at = text_.find('<', at)) != std::string_view::npos) {
            const std::string_view rest = text_.substr(at);
            std::size_t end = std::string_view::npos;
            if (rest.rfind("<!--", 0) == 0) {
                end = Past(at, "-->");
            } else if (rest.rfind("<![CDATA[", 0) == 0) {
                end = Past(at, "]]>");
            } else if (rest.rfind("<?", 0) == 0) {
                end = Past(at, "?>");
            } else if (rest.rfind("<!", 0) == 0) {
                return false; // a document type: the loaders refuse it anyway
            } else if (rest.rfind("</", 0) == 0) {
                end = EndTag(at);
            } else {
                end = StartTag(at);
            }
            if (end == std::string_view::npos)
                return false;
            at = end;
        }
        return open_.empty();
    }

    std::vector<std::pair<std::size_t, std::size_t>> cuts;

private:
    std::size_t Past(std::size_t at, std::string_view close) const {
        const std::size_t end = text_.find(close, at);
        return end == std::string_view::npos ? end : end + close.size();
    }

    // The name at `at`, ended by a blank, '/' or '>'.
    std::string_view Name(std::size_t at) const {
        std::size_t end = at;
        while (end < text_.size() && !IsSpace(text_[end]) && text_[end] != '/' &&
               text_[end] != '>') {
            if (text_[end] == '\0' || text_[end] == '<')
                return {};
            ++end;
        }
        return text_.substr(at, end - at);
    }

    // True while every open element lies on the path to a row's data.
    bool OnPath() const { return pathDepth_ == open_.size(); }

    std::size_t StartTag(std::size_t at) {
        const std::string_view name = Name(at + 1);
        if (name.empty())
            return std::string_view::npos;
        // Attribute values may hold '>' but never '<'; skip them whole.
        std::size_t i = at + 1 + name.size();
        char quote = 0;
        for (; i < text_.size(); ++i) {
            const char c = text_[i];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                return std::string_view::npos;
            } else if (c == '>') {
                break;
            }
        }
        if (i == text_.size())
            return std::string_view::npos;
        const bool empty = text_[i - 1] == '/';
        if (OnPath() && open_.size() == kPathToData.size()) {
            // A child of the rows' data: a row when it is a value.
            if (cutFrom_ == std::string_view::npos && name == "value" && rows_++ >= maxRows_)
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
                cutFrom_ = std::string_view::npos;
            }
        }
        return i + 1;
    }

    std::size_t EndTag(std::size_t at) {
        const std::string_view name = Name(at + 2);
        std::size_t i = at + 2 + name.size();
        while (i < text_.size() && IsSpace(text_[i]))
            ++i;
        if (name.empty() || i == text_.size() || text_[i] != '>' || open_.empty() ||
            open_.back() != name)
            return std::string_view::npos;
        if (OnPath() && open_.size() == kPathToData.size() && cutFrom_ != std::string_view::npos) {
            cuts.emplace_back(cutFrom_, at);
            cutFrom_ = std::string_view::npos;
        }
        if (OnPath())
            --pathDepth_;
        open_.pop_back();
        return i + 1;
    }

    std::string_view text_;
    std::size_t maxRows_;
    std::vector<std::string_view> open_;
    std::size_t pathDepth_ = 0;
    std::size_t rows_ = 0;
    std::size_t cutFrom_ = std::string_view::npos;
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

} // namespace quenmark
