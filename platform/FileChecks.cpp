#include "platform/FileChecks.h"

#include "platform/Utf.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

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
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

} // namespace quenmark
