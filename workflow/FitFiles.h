#pragma once

// What the fit of a file and its undo share: not for use outside workflow/.

#include "workflow/FitStep.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenmark::fitfiles {

// The reader refuses larger subtitles; reading one byte more lets it say so.
constexpr std::size_t kMaxSubtitleBytes = 16 * 1024 * 1024 + 1;
// An undo file: a header line, then the name of the fitted bytes, the
// subtitle's path, and the bytes from before the fit.
constexpr std::string_view kUndoMagic = "quenmark-fit-undo 1\n";

std::filesystem::path CacheFolderOf(const FitStepOptions& options);

// The regular file's bytes up to `cap`, opened without following a last
// link and without blocking on a FIFO; nullopt when it is none or unreadable.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t cap,
                                           bool followLinks = true);

// Where the bytes from before the fit of `subtitle` are kept.
std::filesystem::path UndoFile(const std::filesystem::path& folder,
                               const std::filesystem::path& subtitle);

} // namespace quenmark::fitfiles
