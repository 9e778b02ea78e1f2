// The Linux roads of the atomic save and the system's calls behind SaveCalls.
#ifndef _WIN32

#include "platform/AtomicSave.h"
#include "platform/AtomicSaveRoads.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}
bool NoHardLinks(int error) {
    // ENOENT: no /proc to name the unnamed file by.
    return error == EXDEV || error == EPERM || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS || error == ENOENT;
}
bool NoNoReplaceRename(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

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
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

constexpr int kNameTries = 100;

void SyncFolder(const std::filesystem::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        while (::fsync(fd.Get()) != 0 && errno == EINTR) {
        }
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// One save: the unnamed road where the system has it, else the named one.
class Saver {
public:
    Saver(const SaveCalls& calls, const std::filesystem::path& target, std::string_view bytes,
          const SaveOptions& options)
        : calls_(calls), target_(target), folder_(FolderOf(target)), bytes_(bytes),
          replace_(options.replace), mode_(options.mode) {
        // Only the user's own file keeps its mode, and never set-id bits: in
        // a folder others may write to, a link or a file there is theirs.
        struct stat st {};
        if (!mode_ && replace_ && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            mode_ = st.st_mode & 0777;
        if (mode_)
            mode_ = *mode_ & 0777;
    }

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
            std::string path = (folder_ / save_roads::HiddenName()).string();
            const int fd = Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                OpenMode());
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

    // A mode asked for is there from the start (the umask may take bits, the
    // fchmod gives them back); others read nothing before it is set.
    mode_t OpenMode() const { return mode_ ? (*mode_ & 0700) : 0666; }

    // The bytes, the mode and the flush to disk; false with errno set.
    bool Fill(int fd) {
        if (!WriteWhole(fd, bytes_, calls_))
            return false;
        if (mode_ && calls_.fchmod(fd, *mode_) != 0)
            return false;
        int synced = -1;
        do
            synced = calls_.fsync(fd);
        while (synced != 0 && errno == EINTR);
        return synced == 0;
    }

    int Rename(const char* from, const char* to, unsigned flags) {
        int done = -1;
        do
            done = calls_.rename(from, to, flags);
        while (done != 0 && errno == EINTR);
        return done;
    }
    int Link(const char* from, const char* to, int flags) {
        int done = -1;
        do
            done = calls_.linkat(from, to, flags);
        while (done != 0 && errno == EINTR);
        return done;
    }

    // An O_TMPFILE file has no name until it is whole: a crash leaves nothing.
    std::optional<SaveError> Unnamed(bool& unavailable) {
        const FileDescriptor fd(
            Open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, OpenMode()));
        if (!fd) {
            unavailable = NoUnnamedFiles(errno);
            return CannotWriteIn(errno);
        }
        if (!Fill(fd.Get()))
            return Failed("cannot write", errno);
        const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
        if (!replace_) {
            if (Link(self.c_str(), target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return std::nullopt;
            if (errno == EEXIST)
                return Exists();
            unavailable = NoHardLinks(errno);
            return Failed("cannot save", errno);
        }
        // A link cannot replace: a hidden name for a moment, then over the old file.
        TempName name;
        for (int i = 0; i < kNameTries && name.Path().empty(); ++i) {
            std::string path = (folder_ / save_roads::HiddenName()).string();
            if (Link(self.c_str(), path.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name.Own(std::move(path));
            else if (errno != EEXIST) {
                unavailable = NoHardLinks(errno);
                return Failed("cannot save", errno);
            }
        }
        if (name.Path().empty())
            return Failed("cannot save", EEXIST);
        if (Rename(name.Path().c_str(), target_.c_str(), 0) != 0)
            return Failed("cannot save", errno);
        name.Keep();
        return std::nullopt;
    }

    std::optional<SaveError> Named() {
        TempName name;
        FileDescriptor fd(CreateHidden(name));
        if (!fd)
            return CannotWriteIn(errno);
        if (!Fill(fd.Get()) || !fd.Close())
            return Failed("cannot write", errno);
        if (replace_) {
            if (Rename(name.Path().c_str(), target_.c_str(), 0) != 0)
                return Failed("cannot save", errno);
            name.Keep();
            return std::nullopt;
        }
        if (Rename(name.Path().c_str(), target_.c_str(), RENAME_NOREPLACE) == 0) {
            name.Keep();
            return std::nullopt;
        }
        if (errno == EEXIST)
            return Exists();
        if (!NoNoReplaceRename(errno))
            return Failed("cannot save", errno);
        // A hard link fails on an existing name just the same.
        if (Link(name.Path().c_str(), target_.c_str(), 0) == 0)
            return std::nullopt;
        if (errno == EEXIST)
            return Exists();
        if (!NoHardLinks(errno))
            return Failed("cannot save", errno);
        // Neither: an exclusive create takes the name, then the whole file
        // replaces that empty one of ours.
        FileDescriptor holder(
            Open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OpenMode()));
        if (!holder)
            return errno == EEXIST ? Exists() : Failed("cannot save", errno);
        holder.Close();
        if (Rename(name.Path().c_str(), target_.c_str(), 0) != 0) {
            const int error = errno;
            ::unlink(target_.c_str());
            return Failed("cannot save", error);
        }
        name.Keep();
        return std::nullopt;
    }

    const SaveCalls& calls_;
    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::string_view bytes_;
    bool replace_;
    std::optional<mode_t> mode_;
};

} // namespace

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

bool PathEntryExists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool RewriteLockedFile(int fd, std::string_view bytes, const SaveCalls& calls) {
    // Over the old bytes first, then cut to the new length: truncating to
    // nothing first costs a metadata write on ext4 each time (a tenth of a
    // millisecond, twice a search), and an end lost between the two leaves
    // older lines behind, never fewer.
    if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteWhole(fd, bytes, calls))
        return false;
    int cut = -1;
    do
        cut = ::ftruncate(fd, static_cast<off_t>(bytes.size()));
    while (cut != 0 && errno == EINTR);
    return cut == 0;
}

namespace save_roads {

std::optional<SaveError> SaveWhole(const std::filesystem::path& target, std::string_view bytes,
                                   const SaveOptions& options, const SaveCalls& calls) {
    return Saver(calls, target, bytes, options).Run();
}

std::optional<SaveError> ProbeFolder(const std::filesystem::path& target, const SaveCalls& calls) {
    Saver probe(calls, target, {}, SaveOptions{});
    const std::string folder = FolderOf(target).string();
    const FileDescriptor unnamed(
        probe.Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed)
        return std::nullopt;
    if (!NoUnnamedFiles(errno))
        return probe.CannotWriteIn(errno);
    TempName name;
    const FileDescriptor hidden(probe.CreateHidden(name));
    if (!hidden)
        return probe.CannotWriteIn(errno);
    return std::nullopt;
}

} // namespace save_roads

} // namespace quenmark

#endif
