#pragma once

// What every parse of an answer shares, for render/ sources only (it pulls in
// libxml2's headers): the options, the byte reader and the refusal of
// document types.

#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quenmark::detail {

// No NOENT and no DTDLOAD: external entities and DTDs are never fetched.
// CDATA becomes plain text so that disable-output-escaping applies to it as
// it does to any text. Answers (and the built-in stylesheets) keep every
// text as written; the loaders then drop each text node of whitespace only
// (IsBlankText), a rule of our own that the native reader follows too.
inline constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT |
                                     XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// A user's stylesheet file is read as it always was: libxml2's NOBLANKS
// guess also drops blanks that start a text before a CDATA section.
inline constexpr int kFileParseOptions = kParseOptions | XML_PARSE_NOBLANKS;

// True for text of spaces, tabs, line feeds and carriage returns only.
inline bool IsBlankText(const char* text, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
            return false;
    return true;
}

// The parser pulls the bytes through this reader in small pieces, so the
// text is never copied as a whole nor re-encoded before parsing.
struct ByteReader {
    const char* next;
    std::size_t left;

    static int Read(void* context, char* buffer, int len) {
        auto* self = static_cast<ByteReader*>(context);
        const std::size_t n = std::min(self->left, static_cast<std::size_t>(len));
        std::memcpy(buffer, self->next, n);
        self->next += n;
        self->left -= n;
        return static_cast<int>(n);
    }
};

// A SAX internalSubset handler: answers never carry a document type, and
// entities declared in one would be expanded past every size cap. Marking
// the parse malformed fails the load like any malformed answer; stopping
// here means no declaration inside is ever read.
inline void StopAtDocumentType(void* context, const xmlChar* /*name*/, const xmlChar* /*publicId*/,
                               const xmlChar* /*systemId*/) {
    auto* ctxt = static_cast<xmlParserCtxt*>(context);
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
}

} // namespace quenmark::detail
