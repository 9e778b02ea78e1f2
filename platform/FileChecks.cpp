/*
 * Answers questions about names and folders on disk, and turns a text into a name of fixed length.
 * The functions share no state, and the two that touch the disk report failure as false.
 */
#include "platform/FileChecks.h"

#include "platform/Utf.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace quenmark {

bool FileExists(const std::string& fileName) {
    if (fileName.empty())
        return false;
#ifdef _WIN32
    // Names are UTF-8 everywhere in the program; the wide call takes any of them.
    const DWORD attributes =
        GetFileAttributesW(reinterpret_cast<LPCWSTR>(Utf8ToUtf16(fileName).c_str()));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    // stat follows links, so a link to a regular file counts as one.
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

#ifndef _WIN32
bool MakePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // An existing entry passes here and is judged by the lstat below, which refuses a link even to
    // the user's own folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}
#endif

std::string NameForText(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    // The lowest four bits fill the last digit first, so small hashes keep their leading zeros.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        hex[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
    return hex;
}

} // namespace quenmark
