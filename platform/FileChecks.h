#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace quenmark {

// True when the name is an existing regular file (a folder does not count).
bool FileExists(const std::string& fileName);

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
