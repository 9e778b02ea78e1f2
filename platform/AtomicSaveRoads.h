#pragma once

// What a system must offer the atomic save: AtomicSaveLinux.cpp has the
// Linux forms (unnamed files, hard links, a rename that does not replace,
// flushing a folder); another system fills these in a file of its own.
#include "platform/AtomicSave.h"

namespace quenmark::save_roads {

// A hidden name for a temporary file in the target's folder, different for
// every call: ".quenmark-<random>.part".
std::string HiddenName();

// Saves whole by the best road the system has; `target` was checked (no
// entry unless options.replace).
std::optional<SaveError> SaveWhole(const std::filesystem::path& target, std::string_view bytes,
                                   const SaveOptions& options, const SaveCalls& calls);

// Whether the target's folder takes a new file now.
std::optional<SaveError> ProbeFolder(const std::filesystem::path& target, const SaveCalls& calls);

} // namespace quenmark::save_roads
