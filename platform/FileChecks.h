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

#ifndef _WIN32
// A folder of the user's own that others can neither read nor write: made
// 0700 whatever the umask (its parents as usual), and one left open to
// others closed again. False when it cannot be made or is not the user's.
bool MakePrivateFolder(const std::filesystem::path& folder);
#endif

// A file name for `text` (16 hex digits of its FNV-1a hash): a name, not a
// secret, the same in every run.
std::string NameForText(std::string_view text);

} // namespace quenmark
