#include "render/XmlDocument.h"

#include "platform/AnswerLimits.h"
#include "render/XmlErrors.h"
#include "render/XmlParsing.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace quenmark {

namespace {

using detail::ByteReader;

// Service answers never carry one; the user's stylesheet file may.
enum class DocumentTypes { Allow, Refuse };

struct ParserCtxtFree {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};

struct UriFree {
    void operator()(xmlURI* uri) const noexcept { xmlFreeURI(uri); }
};

struct SecurityPrefsFree {
    void operator()(xsltSecurityPrefs* prefs) const noexcept { xsltFreeSecurityPrefs(prefs); }
};

bool IsBlankText(const xmlChar* text, std::size_t len) {
    return detail::IsBlankText(reinterpret_cast<const char*>(text), len);
}

// Removes every text node of whitespace only, unless xml:space="preserve"
// is in force.
void DropBlankTextNodes(xmlDoc* doc) {
    xmlNode* node = doc->children;
    while (node != nullptr) {
        xmlNode* next = nullptr;
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            next = node->children;
        } else {
            for (xmlNode* up = node; up != nullptr && up != reinterpret_cast<xmlNode*>(doc);
                 up = up->parent) {
                if (up->next != nullptr) {
                    next = up->next;
                    break;
                }
            }
        }
        if (node->type == XML_TEXT_NODE && node->content != nullptr &&
            IsBlankText(node->content, xmlStrlen(node->content)) &&
            xmlNodeGetSpacePreserve(node->parent) != 1) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        node = next;
    }
}

// What one parse keeps beside the tree (the parser context's _private).
struct ParseState {
    // Any text of whitespace only reached the tree, so the walk above must run.
    bool sawBlankText = false;
    // Answers only: whitespace waits in `blank` for what follows it. More text
    // makes it part of a text node; markup ends a node of whitespace only,
    // which is dropped, as the walk above would, without building it first
    // (an answer's indentation is a node between every two elements).
    bool holdBlanks = false;
    std::string blank;
    bool inText = false;            // the text since the last markup is not all blank
    bool sawSpaceAttribute = false; // an xml:space anywhere so far
    // Answers only: rows past kMaxAnswerRows are never built. `data` is the
    // rows' array data being read, `rows` its value children so far;
    // `skipping` counts the open elements of a subtree being left out.
    bool capRows = false;
    const xmlNode* data = nullptr;
    std::size_t rows = 0;
    std::size_t skipping = 0;
};

ParseState& StateOf(void* context) {
    return *static_cast<ParseState*>(static_cast<xmlParserCtxt*>(context)->_private);
}

bool IsUnqualified(const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
           xmlStrEqual(node->name, BAD_CAST name) != 0;
}

// methodResponse/params/param/value/struct/member/value/array/data, the
// element whose value children are the rows (as AnswerReader.cpp follows it).
bool IsRowsData(const xmlNode* node) {
    static const char* const kUp[] = {"data",  "array", "value",  "member",        "struct",
                                      "value", "param", "params", "methodResponse"};
    for (const char* name : kUp) {
        if (!IsUnqualified(node, name))
            return false;
        node = node->parent;
    }
    return node != nullptr && node->type == XML_DOCUMENT_NODE;
}

// True while what the parser reports belongs to rows past the cap.
bool Skipped(void* context) {
    const ParseState& state = StateOf(context);
    const xmlNode* node = static_cast<xmlParserCtxt*>(context)->node;
    return state.skipping > 0 ||
           (state.data != nullptr && node == state.data && state.rows > kMaxAnswerRows);
}

// Markup has come: held whitespace was a node of its own, kept only where
// xml:space="preserve" is in force.
void SettleBlank(void* context) {
    ParseState& state = StateOf(context);
    state.inText = false;
    if (state.blank.empty())
        return;
    if (state.sawSpaceAttribute &&
        xmlNodeGetSpacePreserve(static_cast<xmlParserCtxt*>(context)->node) == 1)
        xmlSAX2Characters(context, BAD_CAST state.blank.data(),
                          static_cast<int>(state.blank.size()));
    state.blank.clear();
}

void StartElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                  const xmlChar* uri, int namespaces, const xmlChar** namespaceList, int attributes,
                  int defaulted, const xmlChar** attributeList) {
    ParseState& state = StateOf(context);
    SettleBlank(context);
    // Five entries an attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < attributes && !state.sawSpaceAttribute; ++i)
        state.sawSpaceAttribute = xmlStrEqual(attributeList[5 * i], BAD_CAST "space") != 0 &&
                                  xmlStrEqual(attributeList[5 * i + 1], BAD_CAST "xml") != 0;
    if (state.capRows && state.skipping == 0) {
        const xmlNode* parent = static_cast<xmlParserCtxt*>(context)->node;
        if (parent != state.data && IsRowsData(parent)) {
            state.data = parent;
            state.rows = 0;
        }
        if (parent == state.data && state.rows <= kMaxAnswerRows && prefix == nullptr &&
            uri == nullptr && xmlStrEqual(localname, BAD_CAST "value") != 0)
            ++state.rows;
    }
    if (Skipped(context)) {
        ++state.skipping;
        return;
    }
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaces, namespaceList, attributes,
                          defaulted, attributeList);
}

void EndElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                const xmlChar* uri) {
    ParseState& state = StateOf(context);
    if (state.skipping > 0) {
        --state.skipping;
        return;
    }
    SettleBlank(context);
    xmlSAX2EndElementNs(context, localname, prefix, uri);
}

void Characters(void* context, const xmlChar* text, int len) {
    if (Skipped(context))
        return;
    ParseState& state = StateOf(context);
    const bool blank = len >= 0 && IsBlankText(text, static_cast<std::size_t>(len));
    if (state.holdBlanks) {
        // Blanks inside text belong to a node that is not blank: no walk.
        if (!state.inText) {
            if (blank) {
                state.blank.append(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(len));
                return;
            }
            state.inText = true;
            if (!state.blank.empty()) {
                xmlSAX2Characters(context, BAD_CAST state.blank.data(),
                                  static_cast<int>(state.blank.size()));
                state.blank.clear();
            }
        }
    } else if (blank && len > 0) {
        state.sawBlankText = true;
    }
    xmlSAX2Characters(context, text, len);
}

void Comment(void* context, const xmlChar* text) {
    if (Skipped(context))
        return;
    SettleBlank(context);
    xmlSAX2Comment(context, text);
}

void ProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    if (Skipped(context))
        return;
    SettleBlank(context);
    xmlSAX2ProcessingInstruction(context, target, data);
}

xmlDoc* ParseBytes(std::string_view bytes, const char* url, DocumentTypes types) {
    XmlEngine::Instance();
    if (bytes.empty())
        return nullptr;
    std::unique_ptr<xmlParserCtxt, ParserCtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        return nullptr;
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->characters = Characters;
    if (types == DocumentTypes::Refuse) {
        // A service answer: its rows are capped as it is read, and all its
        // text reaches the tree as written (no guess of what is ignorable).
        ctxt->sax->ignorableWhitespace = Characters;
        ctxt->sax->internalSubset = detail::StopAtDocumentType;
        state.capRows = true;
        state.holdBlanks = true;
        ctxt->sax->startElementNs = StartElement;
        ctxt->sax->endElementNs = EndElement;
        ctxt->sax->comment = Comment;
        ctxt->sax->processingInstruction = ProcessingInstruction;
    }
    ByteReader reader{bytes.data(), bytes.size()};
    xmlDoc* doc = xmlCtxtReadIO(ctxt.get(), &ByteReader::Read, nullptr, &reader, url, nullptr,
                                types == DocumentTypes::Refuse ? detail::kParseOptions
                                                               : detail::kFileParseOptions);
    if (doc != nullptr && (ctxt->wellFormed == 0 || xmlDocGetRootElement(doc) == nullptr)) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    if (doc != nullptr && state.sawBlankText)
        DropBlankTextNodes(doc);
    return doc;
}

// The folder whose files this thread's transform may read (canonical), or
// none: only a stylesheet loaded from a file has one.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): libxslt asks a callback
thread_local const std::filesystem::path* readableFolder = nullptr;

// True when `file` (a path as libxslt hands it over, maybe relative) lies in
// `folder` or below once every link and ".." is resolved.
bool IsInside(const std::filesystem::path& folder, const char* file) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(file, ec);
    if (ec)
        return false;
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
    return end == folder.end() && at != real.end();
}

// libxslt's file-read check: it gets the path part of a file URL or of a
// plain path (other schemes go to the network checks, all refused).
int AllowReadInStylesheetFolder(xsltSecurityPrefs* /*prefs*/, xsltTransformContext* /*ctxt*/,
                                const char* value) {
    return value != nullptr && readableFolder != nullptr && IsInside(*readableFolder, value) ? 1
                                                                                             : 0;
}

} // namespace

StylesheetReadScope::StylesheetReadScope(const XmlDocument& stylesheet) : outer_(readableFolder) {
    const xmlDoc* doc = stylesheet.Handle();
    if (doc == nullptr || doc->URL == nullptr)
        return;
    // The document's address is an escaped URI ("my%20styles/result.xsl"); the
    // checks get paths, read from such URIs the same way.
    const std::unique_ptr<xmlURI, UriFree> uri(
        xmlParseURI(reinterpret_cast<const char*>(doc->URL)));
    if (!uri || uri->path == nullptr ||
        (uri->scheme != nullptr && std::string_view(uri->scheme) != "file"))
        return;
    std::error_code ec;
    folder_ = std::filesystem::canonical(std::filesystem::path(uri->path).parent_path(), ec);
    if (!ec && !folder_.empty())
        readableFolder = &folder_;
}

StylesheetReadScope::~StylesheetReadScope() {
    readableFolder = outer_;
}

XmlEngine& XmlEngine::Instance() {
    static XmlEngine engine;
    return engine;
}

XmlEngine::XmlEngine() {
    xmlInitParser();
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    InstallQuietXmlErrorHandlers();
    std::unique_ptr<xsltSecurityPrefs, SecurityPrefsFree> prefs(xsltNewSecurityPrefs());
    if (prefs) {
        for (const auto option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                  XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_FILE, AllowReadInStylesheetFolder);
        // libxslt keeps the default for the life of the process.
        xsltSetDefaultSecurityPrefs(prefs.release());
    }
}

XmlDocument::XmlDocument() noexcept = default;
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

void XmlDocument::Free::operator()(_xmlDoc* doc) const noexcept {
    xmlFreeDoc(doc);
}

void LoadXmlText(XmlDocument& document, std::string_view text) {
    document.Clear();
    document.Adopt(ParseBytes(text, nullptr, DocumentTypes::Refuse));
}

void LoadXmlFile(XmlDocument& document, const std::filesystem::path& fileName) {
    document.Clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return;
    document.Adopt(ParseBytes(bytes, fileName.string().c_str(), DocumentTypes::Allow));
}

} // namespace quenmark
