#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

// libxml2's document type, declared here so users of this header need no
// libxml2 include path.
struct _xmlDoc; // NOLINT(bugprone-reserved-identifier): libxml2's own name

namespace quenmark {

// Process-wide libxml2/libxslt set-up: the no-network entity loader, quiet
// default error handlers, and libxslt security preferences that forbid
// writing files, creating directories and any network access, and reading
// files outside a StylesheetReadScope.
// Made once, on first use by any function of render/ (a function-local
// static), so neither programs nor tests have to create it; a program may
// call Instance() early in main to pay the cost up front. Never torn down:
// libxml2's global clean-up is unsafe while documents may still exist.
class XmlEngine {
public:
    static XmlEngine& Instance();

    XmlEngine(const XmlEngine&) = delete;
    XmlEngine& operator=(const XmlEngine&) = delete;

private:
    XmlEngine();
};

class XmlDocument;

// While one lives, stylesheets compiled and applied on this thread may read
// the files in the folder of `stylesheet` and below (its own file, an
// xsl:include, xsl:import or document() beside it), when it was loaded from
// a file; every other file stays unreadable, links and ".." leading out of
// the folder included. Nests.
class StylesheetReadScope {
public:
    explicit StylesheetReadScope(const XmlDocument& stylesheet);
    ~StylesheetReadScope();
    StylesheetReadScope(const StylesheetReadScope&) = delete;
    StylesheetReadScope& operator=(const StylesheetReadScope&) = delete;

private:
    std::filesystem::path folder_;
    const std::filesystem::path* outer_;
};

// One XML document (an answer or a stylesheet). Empty until a load
// succeeds; every load first discards what it held. Move-only.
class XmlDocument {
public:
    XmlDocument() noexcept;
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    bool IsEmpty() const noexcept { return doc_ == nullptr; }
    void Clear() noexcept { doc_.reset(); }

    // Borrowed handle for the transforms; null when empty.
    _xmlDoc* Handle() const noexcept { return doc_.get(); }
    // Takes ownership of a parsed document (null empties the document).
    void Adopt(_xmlDoc* doc) noexcept { doc_.reset(doc); }

private:
    struct Free {
        void operator()(_xmlDoc* doc) const noexcept;
    };
    std::unique_ptr<_xmlDoc, Free> doc_;
};

// Parses the bytes of `text` where they lie (no copy, no re-encoding): the
// XML declaration or byte-order mark decides the encoding, UTF-8 when none.
// Nothing is fetched from outside, and text nodes of whitespace only are
// dropped (unless xml:space="preserve" is in force). A text that is empty
// or not well-formed, or that carries a document type (a DOCTYPE, with or
// without entity declarations), leaves the document empty; nothing is
// raised. Service answers never carry one, and entities would be expanded
// past every size cap.
void LoadXmlText(XmlDocument& document, std::string_view text);

// The same for a file (the user's own stylesheet), whose own declaration
// decides its encoding; a document type is allowed here. A file that cannot be read leaves the
// document empty; nothing is raised.
void LoadXmlFile(XmlDocument& document, const std::filesystem::path& fileName);

} // namespace quenmark
