#include "workflow/KeptSession.h"

#include "platform/FileChecks.h"
#include "rest/RestService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quenmark {

namespace {

// A token lasts a day; a little less, so none runs out in the middle of a command.
constexpr std::int64_t kKeepSeconds = 23 * 3600;
constexpr std::size_t kMaxFileBytes = 16 * 1024;

struct Kept {
    std::string endpoint; // where requests went
    std::string token;
};

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Printable(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    return !text.empty();
}

// The folder for kept sessions: made 0700 whatever the umask, and one of
// ours that others could write to (made so before) closed to them. False
// when it is not the user's own folder.
bool PrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

std::string FileText(const std::string& home, const std::string& username, const Kept& kept) {
    return "quenmark-session 1\nendpoint " + home + "\nuser " + username + "\nat " + kept.endpoint +
           "\ntoken " + kept.token + "\nsaved " + std::to_string(NowSeconds()) + "\n";
}

// The file's session when it is ours (a regular file of this user that no
// one else may read), for this endpoint and user, and fresh.
std::optional<Kept> ReadKept(const std::filesystem::path& file, const std::string& home,
                             const std::string& username) {
    // Not blocking: a FIFO in its place would hold the open (and a read)
    // until someone writes to it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0 && info.st_size < static_cast<off_t>(kMaxFileBytes)) {
        char chunk[4096];
        for (ssize_t got;
             (got = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() < kMaxFileBytes;)
            text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::string magic, endpoint, user, at, token, saved;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string name = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        if (name == "quenmark-session")
            magic = value;
        else if (name == "endpoint")
            endpoint = value;
        else if (name == "user")
            user = value;
        else if (name == "at")
            at = value;
        else if (name == "token")
            token = value;
        else if (name == "saved")
            saved = value;
    }
    if (magic != "1" || endpoint != home || user != username || !Printable(token) ||
        !Printable(at) || saved.empty() || saved.size() > 12 ||
        saved.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::int64_t age = NowSeconds() - std::stoll(saved);
    if (age < -300 || age > kKeepSeconds)
        return std::nullopt;
    return Kept{at, token};
}

} // namespace

std::optional<std::filesystem::path> KeptSessionFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return std::filesystem::path(cache) / "quenmark";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".cache" / "quenmark";
    return std::nullopt;
}

std::filesystem::path KeptSessionFile(const std::filesystem::path& folder,
                                      const std::string& endpoint, const std::string& username) {
    // FNV-1a: a name for the pair, not a secret.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : endpoint + '\n' + username) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char name[40];
    std::snprintf(name, sizeof name, "rest-session-%016llx", static_cast<unsigned long long>(hash));
    return folder / name;
}

LogInFields LogInKept(SubtitleService& service, const std::string& username,
                      const std::string& password) {
    auto* rest = dynamic_cast<RestService*>(&service);
    const auto folder = KeptSessionFolder();
    if (rest == nullptr || username.empty() || !folder || !PrivateFolder(*folder))
        return LogIn(service, username, password);
    const std::string home = rest->Endpoint();
    const std::filesystem::path file = KeptSessionFile(*folder, home, username);
    rest->KeepSessionOnLogOut(true);
    rest->OnSessionChange([rest, file, home, username] {
        if (rest->SessionToken().empty()) {
            // Refused (a new password, say): the next command logs in afresh.
            std::error_code error;
            std::filesystem::remove(file, error);
            return;
        }
        if (PrivateFolder(file.parent_path()))
            ReplaceFileWhole(
                file, FileText(home, username, {rest->CurrentEndpoint(), rest->SessionToken()}),
                0600);
    });
    if (const auto kept = ReadKept(file, home, username))
        return ReadLogInAnswer(
            rest->ResumeSession(username, password, kept->token, kept->endpoint).Document());
    return LogIn(service, username, password);
}

EndedSession EndKeptSession(SubtitleService& service, const std::string& username,
                            const std::string& password) {
    EndedSession ended;
    auto* rest = dynamic_cast<RestService*>(&service);
    const auto folder = KeptSessionFolder();
    if (rest == nullptr || username.empty() || !folder)
        return ended;
    const std::string home = rest->Endpoint();
    const std::filesystem::path file = KeptSessionFile(*folder, home, username);
    const auto kept = ReadKept(file, home, username);
    std::error_code error;
    std::filesystem::remove(file, error);
    if (!kept)
        return ended;
    ended.kept = true;
    rest->ResumeSession(username, password, kept->token, kept->endpoint);
    const CallResult result = rest->EndSession();
    if (!result.Ok())
        ended.failure = result.Failure();
    return ended;
}

} // namespace quenmark
