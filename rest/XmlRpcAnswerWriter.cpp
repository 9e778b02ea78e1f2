/*
 * Builds an XML-RPC answer by appending text to one string. The constructor writes the opening
 * tags down to the outer struct, the member calls fill that struct, and Finish closes it. Callers
 * keep the nesting right: each Begin call needs its End call before Finish. Values are escaped on
 * the way in, but names are copied as they are, so a name must hold no markup characters.
 */
#include "rest/XmlRpcAnswerWriter.h"

#include "platform/XmlText.h"

#include <limits>

namespace quenmark {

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
        // The limits themselves still fit: 2147483647 goes out as an int, 2147483648 as a string
        // with the same digits.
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
    // EndStruct takes off exactly these four spaces, so the two numbers must change together.
    indent_ += "    ";
}

void XmlRpcAnswerWriter::EndStruct() {
    // Shrinks first, so that the closing tags line up with those BeginStructMember opened.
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

// Moves the text out, so the writer is spent afterwards. The closing tags mirror those the
// constructor opened.
std::string XmlRpcAnswerWriter::Finish() && {
    out_ += "   </struct>\n  </value>\n </param>\n</params>\n</methodResponse>\n";
    return std::move(out_);
}

} // namespace quenmark
