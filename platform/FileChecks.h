#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace quenmark {

// True when the name is an existing regular file (a folder does not count).
bool FileExists(const std::string& fileName);

// Replaces `file` with `bytes` whole or not at all: a new file beside it, with
// `mode` from the start (the umask aside), flushed to disk, then renamed over
// the old one. The folder is made when missing. False when it did not happen;
// nothing is left behind then.
bool ReplaceFileWhole(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

} // namespace quenmark
