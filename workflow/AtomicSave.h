#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

// Writes `bytes` to `target` whole or not at all: a temporary file in the
// same folder, flushed to disk, then renamed into place. An existing file is
// kept unless `replace`. The reason when it did not happen, else nullopt.
enum class SaveProblem { Exists, Failed };
struct SaveError {
    SaveProblem problem = SaveProblem::Failed;
    std::string message; // "cannot write FOLDER: Permission denied"
};
std::optional<SaveError> SaveFileAtomically(const std::filesystem::path& target,
                                            std::string_view bytes, bool replace);

// Whether anything (a file, a folder, a dangling link) has that name.
bool PathEntryExists(const std::filesystem::path& path);

} // namespace quenmark
