/*
 * Writes a file so that its name never shows half-written bytes: the data goes to a file without a
 * name, or with a hidden one, is flushed, and only then gets the target's name. SaveFileAtomically
 * hands the work to a Saver, which tries the unnamed road first and takes the named one when the
 * file system lacks a needed call. Failures come back as a SaveError built from errno, so errno
 * has to be read before another call can change it. CheckSaveTarget uses the same opening steps to
 * learn beforehand whether the folder can be written in.
 */
#include "workflow/AtomicSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmark {

namespace {

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// The errors by which a file system says it has no such call, as opposed to
// a real failure (a full disk, no permission).
bool NoUnnamedFiles(int error) {
    // EISDIR comes from a kernel that doesn't know O_TMPFILE and sees only a folder opened for
    // writing.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}
// A yes here sends the save down another road instead of ending it. Should ENOENT really mean that
// the folder is gone, the named road fails as well and reports it.
bool NoHardLinks(int error) {
    // ENOENT: no /proc to name the unnamed file by.
    return error == EXDEV || error == EPERM || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS || error == ENOENT;
}
bool NoNoReplaceRename(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Owns one descriptor. The destructor drops the result of closing, so code that must know whether
// closing failed calls Close itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        // Nothing open counts as success, which also makes a second Close harmless.
        if (fd_ < 0)
            return true;
        const bool ok = ::close(fd_) == 0;
        // Cleared even after a failed close: Linux has released the number by then, and closing it
        // again could hit a file opened since.
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// A hidden name in the folder, removed unless it became the file's own.
class TempName {
public:
    TempName() = default;
    ~TempName() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;
    // From now on `path` is removed with this object unless kept.
    void Own(std::string path) { path_ = std::move(path); }
    const std::string& Path() const { return path_; }
    // Called after a rename, when the hidden name is gone and there is nothing left to remove.
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

std::string RandomPart() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937 engine{std::random_device{}()};
    // sizeof counts the closing zero: 62 characters give 63, and minus 2 the last index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string out(8, 'x');
    for (char& c : out)
        c = kChars[pick(engine)];
    return out;
}

constexpr int kNameTries = 100;

// Flushes the folder's entry, so the new name itself survives a crash. Failure is ignored because
// the file is already in place.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A bare name such as "a.srt" has no parent path, and an empty path can't be opened.
std::filesystem::path FolderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// One save: the unnamed road where the system has it, else the named one.
class Saver {
public:
    Saver(const SaveCalls& calls, const std::filesystem::path& target, std::string_view bytes,
          bool replace)
        : calls_(calls), target_(target), folder_(FolderOf(target)), bytes_(bytes),
          replace_(replace) {
        // Only the user's own file keeps its mode, and never set-id bits: in
        // a folder others may write to, a link or a file there is theirs.
        struct stat st {};
        // lstat looks at a link itself, so a link is not a regular file here and gives no mode. Of
        // 04755 the mask keeps 0755.
        if (replace && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            keepMode_ = st.st_mode & 0777;
    }

    // `unavailable` separates a missing system call from a real failure. Only the first starts the
    // named road, whose result then replaces the earlier error.
    std::optional<SaveError> Run() {
        bool unavailable = false;
        auto error = Unnamed(unavailable);
        if (unavailable)
            error = Named();
        if (!error)
            SyncFolder(folder_);
        return error;
    }

    // A new hidden name in the folder, open for writing; -1 and errno else.
    int CreateHidden(TempName& name) {
        for (int i = 0; i < kNameTries; ++i) {
            std::string path = (folder_ / (".quenmark-" + RandomPart() + ".part")).string();
            // O_EXCL makes a taken name fail with EEXIST, even if it is a link, and the loop draws
            // another. After the last try errno is still EEXIST for the caller.
            const int fd = Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                name.Own(std::move(path));
                return fd;
            }
            if (errno != EEXIST)
                return -1;
        }
        return -1;
    }

    int Open(const char* path, int flags, mode_t mode) {
        int fd = -1;
        do
            fd = calls_.open(path, flags, mode);
        while (fd < 0 && errno == EINTR);
        return fd;
    }

    SaveError CannotWriteIn(int error) const {
        return {SaveProblem::Failed,
                "cannot write in " + folder_.string() + ": " + ErrnoText(error)};
    }

private:
    SaveError Failed(const std::string& what, int error) const {
        return {SaveProblem::Failed, what + " " + target_.string() + ": " + ErrnoText(error)};
    }
    SaveError Exists() const { return {SaveProblem::Exists, target_.string() + " already exists"}; }

    // The bytes, the mode and the flush to disk; false with errno set.
    bool Fill(int fd) {
        // A write may take only part: of 10 bytes it may accept 4, and the next round offers the
        // other 6.
        std::string_view rest = bytes_;
        while (!rest.empty()) {
            const ssize_t n = calls_.write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of zero sets no errno, so one is supplied for the message.
                if (n == 0)
                    errno = EIO;
                return false;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        if (keepMode_ && calls_.fchmod(fd, *keepMode_) != 0)
            return false;
        // The flush must come before the target's name is given, or a crash could leave that name
        // on missing data.
        int synced = -1;
        do
            synced = calls_.fsync(fd);
        while (synced != 0 && errno == EINTR);
        return synced == 0;
    }

    // An O_TMPFILE file has no name until it is whole: a crash leaves nothing.
    std::optional<SaveError> Unnamed(bool& unavailable) {
        const Fd fd(Open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd.Get() < 0) {
            unavailable = NoUnnamedFiles(errno);
            return CannotWriteIn(errno);
        }
        if (!Fill(fd.Get()))
            return Failed("cannot write", errno);
        // linkat needs a path, and this one leads to the open file. AT_SYMLINK_FOLLOW makes it
        // link the file rather than the /proc entry, so the descriptor must stay open until then.
        const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
        // linkat refuses an existing name, so checking and naming are one step and a file that
        // appeared meanwhile is not overwritten.
        if (!replace_) {
            if (calls_.linkat(self.c_str(), target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return std::nullopt;
            if (errno == EEXIST)
                return Exists();
            unavailable = NoHardLinks(errno);
            return Failed("cannot save", errno);
        }
        // A link cannot replace: a hidden name for a moment, then over the old file.
        TempName name;
        for (int i = 0; i < kNameTries && name.Path().empty(); ++i) {
            std::string path = (folder_ / (".quenmark-" + RandomPart() + ".part")).string();
            if (calls_.linkat(self.c_str(), path.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name.Own(std::move(path));
            else if (errno != EEXIST) {
                unavailable = NoHardLinks(errno);
                return Failed("cannot save", errno);
            }
        }
        if (name.Path().empty())
            return Failed("cannot save", EEXIST);
        if (calls_.rename(name.Path().c_str(), target_.c_str(), 0) != 0)
            return Failed("cannot save", errno);
        name.Keep();
        return std::nullopt;
    }

    std::optional<SaveError> Named() {
        // Declared before the descriptor, so on an early return the file is closed first and its
        // hidden name removed after.
        TempName name;
        Fd fd(CreateHidden(name));
        if (fd.Get() < 0)
            return CannotWriteIn(errno);
        // Closing is checked too, since some file systems report a write error only then, and the
        // old file is still untouched here.
        if (!Fill(fd.Get()) || !fd.Close())
            return Failed("cannot write", errno);
        if (replace_) {
            if (calls_.rename(name.Path().c_str(), target_.c_str(), 0) != 0)
                return Failed("cannot save", errno);
            name.Keep();
            return std::nullopt;
        }
        if (calls_.rename(name.Path().c_str(), target_.c_str(), RENAME_NOREPLACE) == 0) {
            name.Keep();
            return std::nullopt;
        }
        if (errno == EEXIST)
            return Exists();
        if (!NoNoReplaceRename(errno))
            return Failed("cannot save", errno);
        // A hard link fails on an existing name just the same.
        if (calls_.linkat(name.Path().c_str(), target_.c_str(), 0) == 0)
            return std::nullopt;
        // After a successful link `name` is not kept: its destructor removes the hidden name and
        // the target remains.
        if (errno == EEXIST)
            return Exists();
        if (!NoHardLinks(errno))
            return Failed("cannot save", errno);
        // Neither: an exclusive create takes the name, then the whole file
        // replaces that empty one of ours.
        const int holder = Open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (holder < 0)
            return errno == EEXIST ? Exists() : Failed("cannot save", errno);
        ::close(holder);
        if (calls_.rename(name.Path().c_str(), target_.c_str(), 0) != 0) {
            // Saved first because the unlink may change errno.
            const int error = errno;
            ::unlink(target_.c_str());
            return Failed("cannot save", error);
        }
        name.Keep();
        return std::nullopt;
    }

    // This reference and `bytes_` are not copies; the caller's objects must outlive the save.
    const SaveCalls& calls_;
    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::string_view bytes_;
    bool replace_;
    // Empty leaves the new file with 0666 less the umask.
    std::optional<mode_t> keepMode_;
};

} // namespace

// The functions stand in the order of SaveCalls' members. Closing, removing and the folder flush
// don't go through this table.
const SaveCalls& SystemSaveCalls() {
    static const SaveCalls calls{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
        [](const char* from, const char* to, int flags) {
            return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
        },
        [](const char* from, const char* to, unsigned flags) {
            return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
        },
    };
    return calls;
}

// A link counts as existing even when it leads nowhere.
bool PathEntryExists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<SaveError> SaveFileAtomically(const std::filesystem::path& target,
                                            std::string_view bytes, bool replace,
                                            const SaveCalls& calls) {
    // This spares the writing when the name is plainly taken. A file that appears later is caught
    // when the name is given.
    if (!replace && PathEntryExists(target))
        return SaveError{SaveProblem::Exists, target.string() + " already exists"};
    return Saver(calls, target, bytes, replace).Run();
}

std::optional<SaveError> CheckSaveTarget(const std::filesystem::path& target, bool replace,
                                         const SaveCalls& calls) {
    if (!replace && PathEntryExists(target))
        return SaveError{SaveProblem::Exists, target.string() + " already exists"};
    // Only the probe's opening helpers are used, never Run, so the empty bytes reach no file.
    Saver probe(calls, target, {}, replace);
    const std::string folder = FolderOf(target).string();
    const int unnamed = probe.Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        ::close(unnamed);
        // The nameless file vanished when it was closed.
        return std::nullopt;
    }
    if (!NoUnnamedFiles(errno))
        return probe.CannotWriteIn(errno);
    TempName name;
    // Both objects clean up on return, so the trial file is closed and removed.
    const Fd hidden(probe.CreateHidden(name));
    if (hidden.Get() < 0)
        return probe.CannotWriteIn(errno);
    return std::nullopt;
}

} // namespace quenmark
