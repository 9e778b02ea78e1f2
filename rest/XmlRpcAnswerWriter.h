#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenmark {

// Writes an XML-RPC methodResponse whose one parameter is a struct, in the
// layout the XML-RPC service used. Members are written in the order given.
class XmlRpcAnswerWriter {
public:
    XmlRpcAnswerWriter();

    void StringMember(std::string_view name, std::string_view value);
    // An <int> when the value fits XML-RPC's 32 bits, otherwise a <string>.
    void IntegerMember(std::string_view name, std::int64_t value);

    // A member holding a struct: members added until EndStruct go inside it.
    void BeginStructMember(std::string_view name);
    void EndStruct();

    // A member holding an array of structs, one per row, each row's members
    // as <string> values on one line each.
    void BeginRowsMember(std::string_view name);
    void BeginRow();
    void RowMember(std::string_view name, std::string_view value);
    void EndRow();
    void EndRows();

    // The whole document.
    std::string Finish() &&;

private:
    std::string out_;
    std::string indent_;
};

} // namespace quenmark
