#include "workflow/AtomicSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmark {

namespace {

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// A temporary file that is removed unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& folder) {
        std::string pattern = (folder / ".quenmark-XXXXXX.part").string();
        fd_ = ::mkstemps(pattern.data(), 5);
        if (fd_ >= 0)
            path_ = pattern;
    }
    ~TempFile() {
        Close();
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    bool Close() {
        if (fd_ < 0)
            return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }
    // It has its final name: nothing to remove any more.
    void Keep() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool PathEntryExists(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<SaveError> SaveFileAtomically(const std::filesystem::path& target,
                                            std::string_view bytes, bool replace) {
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (!replace && PathEntryExists(target))
        return SaveError{SaveProblem::Exists, target.string() + " already exists"};
    TempFile temp(folder);
    if (!temp.Open())
        return SaveError{SaveProblem::Failed,
                         "cannot write in " + folder.string() + ": " + ErrnoText(errno)};
    const auto failed = [&](const std::string& what) {
        return SaveError{SaveProblem::Failed,
                         what + " " + target.string() + ": " + ErrnoText(errno)};
    };
    if (!WriteAll(temp.Fd(), bytes) || ::fchmod(temp.Fd(), 0644) != 0 || ::fsync(temp.Fd()) != 0)
        return failed("cannot write");
    if (!temp.Close())
        return failed("cannot write");
    if (replace) {
        if (::rename(temp.Path().c_str(), target.c_str()) != 0)
            return failed("cannot save");
    } else if (::renameat2(AT_FDCWD, temp.Path().c_str(), AT_FDCWD, target.c_str(),
                           RENAME_NOREPLACE) != 0) {
        // A file that appeared since the check is kept all the same.
        if (errno == EEXIST)
            return SaveError{SaveProblem::Exists, target.string() + " already exists"};
        if (errno != EINVAL && errno != ENOSYS)
            return failed("cannot save");
        // A file system without the no-replace rename: a hard link fails on
        // an existing name just the same.
        if (::link(temp.Path().c_str(), target.c_str()) != 0)
            return errno == EEXIST
                       ? SaveError{SaveProblem::Exists, target.string() + " already exists"}
                       : failed("cannot save");
        ::unlink(temp.Path().c_str());
    }
    temp.Keep();
    SyncFolder(folder);
    return std::nullopt;
}

} // namespace quenmark
