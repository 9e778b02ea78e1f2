#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <utility>

namespace quenmark {

#ifndef _WIN32
// The one owner of a file descriptor: closed with the object, unless
// released or closed before (then with the close's own answer).
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return Valid(); }

    int Release() noexcept { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) noexcept {
        Close();
        fd_ = fd;
    }
    // False when the close reported an error (a delayed write failing); never
    // retried on EINTR, since Linux frees the descriptor either way.
    bool Close() noexcept {
        if (fd_ < 0)
            return true;
        return ::close(std::exchange(fd_, -1)) == 0;
    }

private:
    int fd_ = -1;
};
#endif

} // namespace quenmark
