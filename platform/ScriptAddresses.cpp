/*
 * Empties attribute values that hold a "javascript:" address in HTML and passes the other text
 * through. Scrubber walks the input once: Run finds the next '<' and picks the reader for what
 * follows, and Tag takes the attributes apart. IsScriptValue judges a value after Decoded has read
 * its character references and AddressView has brought it to the form in which schemes are
 * compared. A srcdoc value goes through the whole walk again as a document. The walk has to agree
 * with a browser's parser on where tags, values and raw text end, or the wrong stretches would be
 * judged.
 */
#include "platform/ScriptAddresses.h"

#include "platform/TextRules.h"

#include <algorithm>
#include <string>

namespace quenmark {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `prefix` must be in lower case already, since only `text` is lowered.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (LowerAsciiChar(text[i]) != prefix[i])
            return false;
    return true;
}

// The named references that can spell an address's scheme or markup. Those
// the parser also takes without ';' are marked.
struct NamedReference {
    std::string_view name;
    char value;
    bool legacy;
};
constexpr NamedReference kNamed[] = {
    {"Tab", '\t', false}, {"NewLine", '\n', false}, {"colon", ':', false}, {"amp", '&', true},
    {"AMP", '&', true},   {"lt", '<', true},        {"LT", '<', true},     {"gt", '>', true},
    {"GT", '>', true},    {"quot", '"', true},      {"QUOT", '"', true},   {"apos", '\'', false},
};

// An attribute value with its character references read as the parser
// reads them; characters beyond ASCII (never part of a scheme) become '?'.
std::string Decoded(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (j < value.size() && value[j] == '#') {
            ++j;
            const bool hex = j < value.size() && (value[j] == 'x' || value[j] == 'X');
            if (hex)
                ++j;
            unsigned long code = 0;
            const std::size_t digits = j;
            while (j < value.size()) {
                const char d = LowerAsciiChar(value[j]);
                int digit = -1;
                if (d >= '0' && d <= '9')
                    digit = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    digit = d - 'a' + 10;
                if (digit < 0)
                    break;
                // The cap keeps a long run of digits from wrapping round: with a 32-bit unsigned
                // long, 4294967402 would come out as 106, the letter 'j'. Capped, it ends as '?'.
                // Within range, "&#x6A;" gives 6 * 16 + 10 = 106.
                code = std::min<unsigned long>(code * (hex ? 16 : 10) + digit, 0x110000);
                ++j;
            }
            if (j == digits) {
                out += '&';
                ++i;
                continue;
            }
            // The ';' may be missing: in "&#106avascript" the decimal digits end at 'a', which
            // leaves "javascript".
            if (j < value.size() && value[j] == ';')
                ++j;
            out += code > 0 && code < 0x80 ? static_cast<char>(code) : '?';
            i = j;
            continue;
        }
        bool matched = false;
        for (const auto& named : kNamed) {
            const std::string_view rest = value.substr(j);
            if (rest.substr(0, named.name.size()) != named.name)
                continue;
            // Reading goes on after the reference, so its result is not decoded again:
            // "&amp;#106;" gives "&#106;", not "j".
            const std::size_t end = j + named.name.size();
            if (end < value.size() && value[end] == ';') {
                out += named.value;
                i = end + 1;
                matched = true;
            } else if (named.legacy) {
                out += named.value;
                i = end;
                matched = true;
            }
            if (matched)
                break;
        }
        if (!matched) {
            out += '&';
            ++i;
        }
    }
    return out;
}

// The value as the address parser sees its scheme: leading blanks and
// control characters gone, tabs and line breaks gone everywhere, lower case.
std::string AddressView(std::string_view decoded) {
    std::size_t start = 0;
    // Unsigned, since bytes from 0x80 up would be negative as a signed char and be dropped here as
    // control characters.
    while (start < decoded.size() && static_cast<unsigned char>(decoded[start]) <= 0x20)
        ++start;
    std::string out;
    // Inner spaces stay: "Java\tScript:" becomes "javascript:", while "java script:" keeps its gap
    // and is no such scheme.
    for (const char c : decoded.substr(start))
        if (c != '\t' && c != '\n' && c != '\r')
            out += LowerAsciiChar(c);
    return out;
}

constexpr std::string_view kScheme = "javascript:";

// Attributes that carry addresses inside a list or after a prefix: SVG
// animation values and a refresh's content.
bool HoldsAddressList(std::string_view name) {
    return name == "values" || name == "to" || name == "from" || name == "by" || name == "content";
}

// Attributes the engine never reads as an address: text for people, names
// and script (event handlers are script by design).
bool IsNeverAnAddress(std::string_view name) {
    static constexpr std::string_view kText[] = {"title", "alt",  "value",   "placeholder", "label",
                                                 "class", "id",   "name",    "lang",        "dir",
                                                 "style", "abbr", "summary", "type"};
    // Names arrive in lower case from Tag. The list below needs the whole name, so "value" is text
    // while "values" still counts as an address list.
    if (name.substr(0, 2) == "on" || name.substr(0, 5) == "aria-" || name.substr(0, 5) == "data-")
        return true;
    return std::find(std::begin(kText), std::end(kText), name) != std::end(kText);
}

bool IsScriptValue(std::string_view name, std::string_view value) {
    if (IsNeverAnAddress(name))
        return false;
    const std::string view = AddressView(Decoded(value));
    if (view.rfind(kScheme, 0) == 0)
        return true;
    if (!HoldsAddressList(name))
        return false;
    // A list can hold the address anywhere: "0; url=javascript:x" is squeezed to
    // "0;url=javascript:x" and found. One hit empties the whole value, not just that entry.
    std::string compact;
    for (const char c : view)
        if (static_cast<unsigned char>(c) > 0x20)
            compact += c;
    return compact.find(kScheme) != std::string::npos;
}

// Elements whose content is text up to their end tag (in HTML, not in SVG
// or MathML, where the same names hold markup).
bool HoldsRawText(std::string_view name) {
    return name == "script" || name == "style" || name == "xmp" || name == "iframe" ||
           name == "noembed" || name == "noframes" || name == "noscript" || name == "textarea" ||
           name == "title";
}

// out_ holds the result for the input before at_, and at_ only moves forward; Copy relies on that,
// as `to - at_` would wrap otherwise. Run moves out_ away, so an object serves one call.
class Scrubber {
public:
    explicit Scrubber(std::string_view html) : s_(html) {}

    std::string Run() {
        while (at_ < s_.size()) {
            const std::size_t lt = s_.find('<', at_);
            if (lt == std::string_view::npos)
                break;
            Copy(lt);
            const std::string_view rest = s_.substr(lt);
            // Comments come first because a '>' does not end them as it ends other "<!" and "<?"
            // stretches. A '<' that opens none of these is text, and only that one character is
            // passed.
            if (rest.substr(0, 4) == "<!--")
                Skip(CommentEnd(lt + 4));
            else if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?'))
                Skip(ToClose(lt));
            else if (rest.size() > 2 && rest[1] == '/' && IsAsciiAlpha(rest[2]))
                Tag(lt + 2, false);
            else if (rest.size() > 1 && IsAsciiAlpha(rest[1]))
                Tag(lt + 1, true);
            else
                Skip(lt + 1);
        }
        Copy(s_.size());
        return std::move(out_);
    }

private:
    void Copy(std::size_t to) {
        out_.append(s_.substr(at_, to - at_));
        at_ = to;
    }
    void Skip(std::size_t to) { Copy(std::min(to, s_.size())); }

    std::size_t ToClose(std::size_t from) const {
        const std::size_t gt = s_.find('>', from);
        return gt == std::string_view::npos ? s_.size() : gt + 1;
    }

    // Past "<!--": "<!-->" and "<!--->" end at once, else "-->" or "--!>".
    std::size_t CommentEnd(std::size_t from) const {
        if (s_.substr(from, 1) == ">")
            return from + 1;
        if (s_.substr(from, 2) == "->")
            return from + 2;
        // The nearer of the two ends counts; a comment without one runs to the end of the input.
        std::size_t end = s_.size();
        for (const std::string_view close : {std::string_view("-->"), std::string_view("--!>")})
            if (const std::size_t at = s_.find(close, from); at != std::string_view::npos)
                end = std::min(end, at + close.size());
        return end;
    }

    // `nameStart` is the first letter of the name. End tags go through the same loop, so a '>'
    // inside their quoted values does not end them, but their attributes are left alone.
    void Tag(std::size_t nameStart, bool start) {
        std::size_t j = nameStart;
        while (j < s_.size() && !IsBlank(s_[j]) && s_[j] != '/' && s_[j] != '>')
            ++j;
        const std::string name = LowerAscii(s_.substr(nameStart, j - nameStart));
        bool selfClosing = false;
        while (true) {
            while (j < s_.size() && (IsBlank(s_[j]) || s_[j] == '/')) {
                // The last character before the '>' decides: a slash right in front of it closes
                // the element, a slash followed by a blank does not.
                selfClosing = s_[j] == '/';
                ++j;
            }
            if (j >= s_.size())
                break;
            if (s_[j] == '>') {
                ++j;
                break;
            }
            selfClosing = false;
            const std::size_t attrStart = j;
            ++j; // a first '=' belongs to the name
            while (j < s_.size() && !IsBlank(s_[j]) && s_[j] != '/' && s_[j] != '>' && s_[j] != '=')
                ++j;
            const std::string attr = LowerAscii(s_.substr(attrStart, j - attrStart));
            std::size_t k = j;
            while (k < s_.size() && IsBlank(s_[k]))
                ++k;
            if (k >= s_.size() || s_[k] != '=')
                continue;
            j = k + 1;
            while (j < s_.size() && IsBlank(s_[j]))
                ++j;
            if (j >= s_.size() || s_[j] == '>')
                continue;
            const bool quoted = s_[j] == '"' || s_[j] == '\'';
            const std::size_t valueStart = quoted ? j + 1 : j;
            // A quote that is never closed gives npos, which the min turns into the end of the
            // input. In an unquoted value '/' is an ordinary character.
            std::size_t valueEnd = quoted ? std::min(s_.find(s_[j], valueStart), s_.size()) : j;
            if (!quoted)
                while (valueEnd < s_.size() && !IsBlank(s_[valueEnd]) && s_[valueEnd] != '>')
                    ++valueEnd;
            const std::size_t regionEnd = quoted ? std::min(valueEnd + 1, s_.size()) : valueEnd;
            const std::string_view value = s_.substr(valueStart, valueEnd - valueStart);
            if (start && IsScriptValue(attr, value)) {
                // Copies up to the opening quote, or to the value itself when unquoted, then moves
                // on behind its end: href=javascript:x becomes href="" and the next attribute
                // follows as written.
                Copy(j);
                out_ += "\"\"";
                at_ = regionEnd;
            } else if (start && attr == "srcdoc") {
                // A document of its own: its addresses are read the same way.
                const std::string inner = Decoded(value);
                // The recursion ends: decoding never lengthens a text, and a value is shorter than
                // the input around it. The inner walk counts its own foreign_ from zero.
                const std::string clean = WithoutScriptAddresses(inner);
                // Left as written when nothing was taken out, so its references keep their
                // spelling.
                if (clean != inner) {
                    Copy(j);
                    out_ += '"' + Escaped(clean) + '"';
                    at_ = regionEnd;
                }
            }
            j = regionEnd;
        }
        // Must come before the raw-text step, since RawTextEnd searches from at_, which then
        // stands behind the tag.
        Skip(j);
        if (!start) {
            // A stray end tag must not take the count below zero, or raw text would no longer be
            // recognized.
            if ((name == "svg" || name == "math") && foreign_ > 0)
                --foreign_;
            return;
        }
        if (name == "svg" || name == "math") {
            if (!selfClosing)
                ++foreign_;
        } else if (foreign_ == 0 && HoldsRawText(name)) {
            Skip(RawTextEnd(name));
        }
    }

    // Where the end tag of a raw-text element starts (or the end).
    std::size_t RawTextEnd(std::string_view name) const {
        std::size_t from = at_;
        while (true) {
            const std::size_t lt = s_.find("</", from);
            if (lt == std::string_view::npos)
                return s_.size();
            const std::size_t after = lt + 2 + name.size();
            // The name has to end here too: "</scripts" does not close a script.
            if (StartsWithNoCase(s_.substr(lt + 2), name) &&
                (after >= s_.size() || IsBlank(s_[after]) || s_[after] == '/' || s_[after] == '>'))
                return lt;
            from = lt + 2;
        }
    }

    static std::string Escaped(std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '"')
                out += "&quot;";
            else
                out += c;
        }
        return out;
    }

    std::string_view s_;
    std::size_t at_ = 0;
    std::string out_;
    // Open svg and math elements; above zero, the content of names such as title or style is read
    // as markup.
    int foreign_ = 0;
};

} // namespace

std::string WithoutScriptAddresses(std::string_view html) {
    return Scrubber(html).Run();
}

} // namespace quenmark
