#pragma once

#include <string>

namespace quenmark {

// True when the name is an existing regular file (a folder does not count).
bool FileExists(const std::string& fileName);

} // namespace quenmark
