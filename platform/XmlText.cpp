#include "platform/XmlText.h"

#include <limits>

namespace quenmark {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto at = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return Continuation(at(1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char b1 = at(1);
        const bool second = b0 == 0xE0   ? (b1 >= 0xA0 && b1 <= 0xBF)
                            : b0 == 0xED ? (b1 >= 0x80 && b1 <= 0x9F) // no surrogates
                                         : Continuation(b1);
        return second && Continuation(at(2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char b1 = at(1);
        const bool second = b0 == 0xF0   ? (b1 >= 0x90 && b1 <= 0xBF)
                            : b0 == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)
                                         : Continuation(b1);
        return second && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::string XmlEscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = SequenceLength(text, i);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (length == 3 && text.substr(i, 2) == "\xEF\xBF" &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            i += 3; // U+FFFE and U+FFFF are no XML characters
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        const char c = text[i++];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
        case '\n':
            out += c;
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
            break;
        }
    }
    return out;
}

XmlRpcAnswerWriter::XmlRpcAnswerWriter()
    : out_("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<methodResponse>\n<params>\n"
           " <param>\n  <value>\n   <struct>\n"),
      indent_("    ") {}

void XmlRpcAnswerWriter::StringMember(std::string_view name, std::string_view value) {
    out_ += indent_ + "<member>\n" + indent_ + "  <name>";
    out_ += name;
    out_ += "</name>\n" + indent_ + "  <value><string>";
    out_ += XmlEscapeText(value);
    out_ += "</string></value>\n" + indent_ + "</member>\n";
}

void XmlRpcAnswerWriter::IntegerMember(std::string_view name, std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        StringMember(name, std::to_string(value));
        return;
    }
    out_ += indent_ + "<member>\n" + indent_ + "  <name>";
    out_ += name;
    out_ += "</name>\n" + indent_ + "  <value><int>" + std::to_string(value) + "</int></value>\n" +
            indent_ + "</member>\n";
}

void XmlRpcAnswerWriter::BeginStructMember(std::string_view name) {
    out_ += indent_ + "<member>\n" + indent_ + "  <name>";
    out_ += name;
    out_ += "</name>\n" + indent_ + "  <value>\n" + indent_ + "   <struct>\n";
    indent_ += "    ";
}

void XmlRpcAnswerWriter::EndStruct() {
    indent_.resize(indent_.size() - 4);
    out_ += indent_ + "   </struct>\n" + indent_ + "  </value>\n" + indent_ + "</member>\n";
}

void XmlRpcAnswerWriter::BeginRowsMember(std::string_view name) {
    out_ += indent_ + "<member>\n" + indent_ + "  <name>";
    out_ += name;
    out_ +=
        "</name>\n" + indent_ + "  <value>\n" + indent_ + "   <array>\n" + indent_ + "    <data>\n";
}

void XmlRpcAnswerWriter::BeginRow() {
    out_ += indent_ + "     <value>\n" + indent_ + "      <struct>\n";
}

void XmlRpcAnswerWriter::RowMember(std::string_view name, std::string_view value) {
    out_ += indent_ + "       <member><name>";
    out_ += name;
    out_ += "</name><value><string>";
    out_ += XmlEscapeText(value);
    out_ += "</string></value></member>\n";
}

void XmlRpcAnswerWriter::EndRow() {
    out_ += indent_ + "      </struct>\n" + indent_ + "     </value>\n";
}

void XmlRpcAnswerWriter::EndRows() {
    out_ += indent_ + "    </data>\n" + indent_ + "   </array>\n" + indent_ + "  </value>\n" +
            indent_ + "</member>\n";
}

std::string XmlRpcAnswerWriter::Finish() && {
    out_ += "   </struct>\n  </value>\n </param>\n</params>\n</methodResponse>\n";
    return std::move(out_);
}

} // namespace quenmark
