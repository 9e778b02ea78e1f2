#pragma once

#include <string>

namespace quenmark {

// Points libxml2's and libxslt's generic error output at this thread's
// innermost XmlErrorCapture, or nowhere when there is none: the program
// never prints engine chatter, it raises the text where a failure counts.
void InstallQuietXmlErrorHandlers();

// Collects the engine's messages while it lives (nests).
class XmlErrorCapture {
public:
    XmlErrorCapture();
    ~XmlErrorCapture();
    XmlErrorCapture(const XmlErrorCapture&) = delete;
    XmlErrorCapture& operator=(const XmlErrorCapture&) = delete;

    void Append(const std::string& text) { text_ += text; }
    // The messages so far, trimmed, lines joined with "; ".
    std::string Text() const;

private:
    std::string text_;
    XmlErrorCapture* outer_;
};

} // namespace quenmark
