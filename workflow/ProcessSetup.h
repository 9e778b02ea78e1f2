#pragma once

namespace quenmark {

// The process-wide set-up of the libraries behind the workflow (the XML
// engine's safe defaults, libcurl), made once in main before any step runs, so no
// program reaches into those libraries itself. Never torn down.
class ProcessSetup {
public:
    ProcessSetup();
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;
};

} // namespace quenmark
