/*
 * Routes libxml2 and libxslt error text into a per-thread chain of captures, headed by
 * currentCapture and linked through outer_; Text() flattens what one capture gathered into a
 * single line.
 */
#include "render/XmlErrors.h"

#include "platform/TextRules.h"

#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>

namespace quenmark {

namespace {

// libxml2 reports errors through a global callback: this thread's capture.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
thread_local XmlErrorCapture* currentCapture = nullptr;

void GenericError(void* /*ctx*/, const char* format, ...) {
    if (currentCapture == nullptr)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a message at 1023 characters yet returns its full length, so n only tells
    // whether there is text, not how much the buffer holds.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        currentCapture->Append(buffer);
}

} // namespace

void InstallQuietXmlErrorHandlers() {
    xmlSetGenericErrorFunc(nullptr, GenericError);
    xmlThrDefSetGenericErrorFunc(nullptr, GenericError);
    xsltSetGenericErrorFunc(nullptr, GenericError);
}

XmlErrorCapture::XmlErrorCapture() : outer_(currentCapture) {
    InstallQuietXmlErrorHandlers();
    currentCapture = this;
}

XmlErrorCapture::~XmlErrorCapture() {
    // Puts the enclosing capture back, so captures must end in reverse order of their making, on
    // the thread that made them.
    currentCapture = outer_;
}

std::string XmlErrorCapture::Text() const {
    std::istringstream lines(text_);
    std::string joined;
    for (std::string line; std::getline(lines, line);) {
        line = Trimmed(line);
        if (line.empty())
            continue;
        if (!joined.empty())
            joined += "; ";
        joined += line;
    }
    return joined;
}

} // namespace quenmark
