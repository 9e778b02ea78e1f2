/*
 * Runs XSLT stylesheets over loaded XML through libxslt and hands the output back as a field list
 * or as raw bytes. Both ways go through Apply, which compiles a copy of the stylesheet, runs it
 * under the engine's security preferences and returns the result tree together with the
 * stylesheet. That pair is then serialised, as UTF-8 text split into fields or as bytes in the
 * declared encoding. The caller's documents stay the caller's throughout. An error capture opened
 * before Apply supplies the detail for the QuenmarkError raised when compiling, running or writing
 * fails.
 */
#include "render/Transforms.h"

#include "platform/Errors.h"
#include "platform/TextRules.h"
#include "render/Stylesheets.h"
#include "render/XmlErrors.h"

#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <system_error>

namespace quenmark {

namespace {

// The deleters let unique_ptr release the C libraries' objects on every way out, exceptions
// included. unique_ptr does not call them for a null pointer.
struct DocFree {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
// Freeing a stylesheet also frees the document it was compiled from, so that document must have no
// other owner by then.
struct StylesheetFree {
    void operator()(xsltStylesheet* style) const noexcept { xsltFreeStylesheet(style); }
};
struct TransformContextFree {
    void operator()(xsltTransformContext* ctxt) const noexcept { xsltFreeTransformContext(ctxt); }
};
// Closing is what frees an output buffer; there is no separate free call.
struct OutputBufferClose {
    void operator()(xmlOutputBuffer* out) const noexcept { xmlOutputBufferClose(out); }
};
// xmlFree is a replaceable function pointer, so it is called through a wrapper. Memory handed out
// by libxml2 must go back through it and not through delete.
struct XmlCharFree {
    void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using StylesheetPtr = std::unique_ptr<xsltStylesheet, StylesheetFree>;

// Joins the general message and the engine's own, as in "The transformation failed: <detail>";
// without captured text the general message stands alone.
[[noreturn]] void RaiseEngineError(const std::string& what, const XmlErrorCapture& capture) {
    const std::string detail = capture.Text();
    throw QuenmarkError(detail.empty() ? what : what + ": " + detail);
}

// Compiles a private copy: the engine rewrites the document it compiles and
// owns it only when compiling succeeds.
StylesheetPtr CompileStylesheet(const XmlDocument& xsl, const XmlErrorCapture& capture) {
    // A failed load shows only as an empty document, so this is where a bad stylesheet file first
    // raises.
    if (xsl.IsEmpty())
        throw QuenmarkError("The stylesheet could not be loaded: it is missing or not well-formed");
    // The 1 asks for a deep copy. The caller's document stays unchanged and can be compiled again
    // for the next answer.
    DocPtr copy(xmlCopyDoc(xsl.Handle(), 1));
    if (!copy)
        throw QuenmarkError("Out of memory copying the stylesheet");
    StylesheetPtr style(xsltParseStylesheetDoc(copy.get()));
    if (style)
        (void)copy.release(); // the stylesheet owns the copy now
    // A stylesheet object can exist and still have counted errors, so both are checked. On the
    // throw, either `copy` or `style` still owns the document, so it is freed exactly once.
    if (!style || style->errors != 0)
        RaiseEngineError("The stylesheet is not a valid XSLT stylesheet", capture);
    return style;
}

// The result document and the stylesheet it was made with (which says how
// to serialise it).
struct Transformed {
    // Members are destroyed in reverse order, so the result goes before the stylesheet.
    StylesheetPtr style;
    DocPtr result;
};

// The locals' order matters: the context is declared last and so is destroyed first, while the
// source it points to still exists.
Transformed Apply(const XmlDocument& xml, const XmlDocument& xsl, XmlErrorCapture& capture) {
    XmlEngine::Instance(); // the security preferences must be in force
    // Must span both compiling and running, since imports are read in the first and document()
    // calls in the second. A stylesheet loaded from text has no address, so it opens no folder.
    const StylesheetReadScope readable(xsl);
    Transformed out;
    out.style = CompileStylesheet(xsl, capture);
    // A failed load leaves the answer empty; it transforms as a document
    // with no root, like the one it stands for.
    DocPtr emptyDoc;
    xmlDoc* source = xml.Handle();
    // With no root the for-each loops select nothing: the token stylesheet then writes empty text
    // and the results page says "Results: 0".
    if (source == nullptr) {
        emptyDoc.reset(xmlNewDoc(BAD_CAST "1.0"));
        source = emptyDoc.get();
    }
    // The context is made here rather than inside the apply call, because the preferences must be
    // set before the run and its state is read after it.
    std::unique_ptr<xsltTransformContext, TransformContextFree> ctxt(
        xsltNewTransformContext(out.style.get(), source));
    if (!ctxt)
        throw QuenmarkError("Out of memory starting the transformation");
    xsltSetCtxtSecurityPrefs(xsltGetDefaultSecurityPrefs(), ctxt.get());
    out.result.reset(
        xsltApplyStylesheetUser(out.style.get(), source, nullptr, nullptr, nullptr, ctxt.get()));
    // A run that failed can still return a partial tree, so the state counts as well. STOPPED is
    // what an xsl:message with terminate="yes" leaves behind.
    if (!out.result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED)
        RaiseEngineError("The transformation failed", capture);
    return out;
}

} // namespace

// The reference points into the list and is valid only until Assign or Clear replaces the values.
const std::string& FieldList::operator[](std::size_t index) const {
    // Valid indexes are 0 to Count() - 1: with two values index 2 raises, and an empty list raises
    // at 0.
    if (index >= values_.size())
        throw QuenmarkError("List index out of bounds (" + std::to_string(index) + ")");
    return values_[index];
}

void TransformToFields(const XmlDocument& xml, const XmlDocument& xsl, FieldList& fields) {
    // Opened before Apply and kept to the end, so the compile, run and write steps can all take
    // their error detail from it.
    XmlErrorCapture capture;
    const Transformed t = Apply(xml, xsl, capture);
    // A buffer with no encoder: the text comes out as UTF-8 whatever the
    // stylesheet declares, like a string result would.
    std::unique_ptr<xmlOutputBuffer, OutputBufferClose> buffer(xmlAllocOutputBuffer(nullptr));
    if (!buffer)
        throw QuenmarkError("Out of memory writing the transformation");
    // Zero bytes is a valid empty output; only a negative count means failure.
    if (xsltSaveResultTo(buffer.get(), t.result.get(), t.style.get()) < 0)
        RaiseEngineError("The transformation output could not be written", capture);
    // With no encoder and no write callback the flush sends nothing away, so the whole text is
    // still in the buffer to be read below.
    xmlOutputBufferFlush(buffer.get());
    const auto* bytes = reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer.get()));
    const std::size_t size = xmlOutputBufferGetSize(buffer.get());
    // The view borrows the buffer's memory, while the list receives strings of its own that
    // outlive the buffer's closing at return.
    fields.Assign(SplitCommaText(Trimmed(std::string_view(bytes == nullptr ? "" : bytes, size))));
}

std::string TransformToStream(const XmlDocument& xml, const XmlDocument& xsl) {
    XmlErrorCapture capture;
    const Transformed t = Apply(xml, xsl, capture);
    xmlChar* raw = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&raw, &size, t.result.get(), t.style.get()) < 0)
        RaiseEngineError("The transformation output could not be written", capture);
    // Takes ownership before anything else can throw, since building the returned string
    // allocates.
    const std::unique_ptr<xmlChar, XmlCharFree> owned(raw);
    // A transform that produced no nodes leaves no buffer at all, which counts as empty output and
    // not as an error.
    if (raw == nullptr || size <= 0)
        return {};
    // The length is passed on because an encoding such as UTF-16 puts zero bytes inside the text,
    // where a C string would end.
    return {reinterpret_cast<const char*>(raw), static_cast<std::size_t>(size)};
}

void LoadResultsStylesheet(XmlDocument& xsl, const std::filesystem::path& configDir) {
    const std::filesystem::path userFile = configDir / kUserResultsStylesheet;
    std::error_code ec;
    // The error_code form does not throw: a missing file, a folder of that name or a failed lookup
    // all select the built-in page. Only the file branch gives the document an address, and with
    // it a folder that StylesheetReadScope can open for reading.
    if (std::filesystem::is_regular_file(userFile, ec))
        LoadXmlFile(xsl, userFile);
    else
        LoadXmlText(xsl, ResultsPageXsl);
}

} // namespace quenmark
