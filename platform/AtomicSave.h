#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

enum class SaveProblem { Exists, Failed };
struct SaveError {
    SaveProblem problem = SaveProblem::Failed;
    std::string message; // "cannot write FOLDER: Permission denied"
};

// The system calls a save makes. Tests put failing ones in (an interrupted
// write, a full disk, a file system without hard links) to walk every path.
struct SaveCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, mode_t mode)> fchmod;
    // linkat(AT_FDCWD, from, AT_FDCWD, to, flags)
    std::function<int(const char* from, const char* to, int flags)> linkat;
    // renameat2(AT_FDCWD, from, AT_FDCWD, to, flags); flags 0 is rename()
    std::function<int(const char* from, const char* to, unsigned flags)> rename;
};
// The system's own calls. They and the roads of AtomicSaveRoads.h are what
// is Linux in the writer (AtomicSaveLinux.cpp); a Windows build gives its
// forms of both in a file of its own.
const SaveCalls& SystemSaveCalls();

struct SaveOptions {
    bool replace = false; // over an existing file
    // Exactly these permission bits, whatever the umask and the old file's
    // (0600 for a file with secrets); none: as below.
    std::optional<mode_t> mode;
};

// Writes `bytes` to `target` whole or not at all, and leaves nothing else
// behind: an unnamed file in the same folder (O_TMPFILE) where the system has
// one, else a hidden temporary one of a name no other save uses, flushed to
// disk, then given its name, and the folder flushed too. Every call an
// interrupt stops is made again. An existing file is kept unless `replace`.
// Without `mode`, a new file gets the mode the umask allows (0666 & ~umask),
// and so does one that replaces a link, a file of another user's or anything
// but a plain file; a replaced file of the user's keeps its permission bits
// (never set-id ones). The reason when it did not happen, else nullopt.
std::optional<SaveError> SaveFileAtomically(const std::filesystem::path& target,
                                            std::string_view bytes, const SaveOptions& options,
                                            const SaveCalls& calls = SystemSaveCalls());
inline std::optional<SaveError> SaveFileAtomically(const std::filesystem::path& target,
                                                   std::string_view bytes, bool replace,
                                                   const SaveCalls& calls = SystemSaveCalls()) {
    return SaveFileAtomically(target, bytes, SaveOptions{replace, std::nullopt}, calls);
}

// Whether `target` could be saved now, before anything is spent on it: the
// name is free (unless `replace`) and its folder takes new files. The reason
// when not, else nullopt.
std::optional<SaveError> CheckSaveTarget(const std::filesystem::path& target, bool replace,
                                         const SaveCalls& calls = SystemSaveCalls());

// Writes all of `bytes` at the file's current offset, again after an
// interrupt or a short write; false with errno set.
bool WriteWhole(int fd, std::string_view bytes, const SaveCalls& calls = SystemSaveCalls());

// Makes the open file `fd` hold `bytes` alone, in place: for a file whose
// lock (flock) the writers share, which a rename would take from under them.
// False with errno set.
bool RewriteLockedFile(int fd, std::string_view bytes, const SaveCalls& calls = SystemSaveCalls());

// Whether anything (a file, a folder, a dangling link) has that name.
bool PathEntryExists(const std::filesystem::path& path);

} // namespace quenmark
