/*
 * Keeps the service's session token in a private file between commands, so that a later log in can
 * resume it. LogInKept resumes the file's session or logs in afresh, and registers a callback that
 * rewrites the file when the session changes and removes it when the token is gone. EndKeptSession
 * deletes the file and ends its session at the service. ReadKept parses what FileText writes, so
 * the two must change together.
 */
#include "workflow/KeptSession.h"

#include "platform/AtomicSave.h"
#include "platform/FileChecks.h"
#include "service/SubtitleService.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace quenmark {

namespace {

// A token lasts a day; a little less, so none runs out in the middle of a command.
constexpr std::int64_t kKeepSeconds = 23 * 3600;
constexpr std::size_t kMaxFileBytes = 16 * 1024;

// A kept session answers only to the credentials that made it: a salted
// digest of them is kept beside the token (never the password itself).
constexpr int kDigestRounds = 20000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kDigestBytes = 32;

struct Credentials {
    std::string salt;   // hex
    std::string digest; // hex
};

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// PBKDF2-HMAC-SHA256 of the user name and password with `salt`; "" when
// OpenSSL fails (then nothing is kept or resumed).
std::string CredentialDigest(const std::string& username, const std::string& password,
                             const std::string& salt) {
    // The line break marks where the name ends: without it, "ab" with "c" and "a" with "bc" would
    // give the same digest.
    const std::string secret = username + '\n' + password;
    unsigned char digest[kDigestBytes];
    if (PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          kDigestRounds, EVP_sha256(), int(sizeof digest), digest) != 1)
        return {};
    return Hex(digest, sizeof digest);
}

std::optional<Credentials> NewCredentials(const std::string& username,
                                          const std::string& password) {
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, int(sizeof salt)) != 1)
        return std::nullopt;
    Credentials out{Hex(salt, sizeof salt), {}};
    out.digest = CredentialDigest(username, password, out.salt);
    if (out.digest.empty())
        return std::nullopt;
    return out;
}

// Derives the digest again with the kept salt. An empty digest means OpenSSL failed and matches
// nothing. The sizes must agree first, as CRYPTO_memcmp reads that many bytes from both.
bool SameCredentials(const Credentials& kept, const std::string& username,
                     const std::string& password) {
    const std::string digest = CredentialDigest(username, password, kept.salt);
    return !digest.empty() && digest.size() == kept.digest.size() &&
           CRYPTO_memcmp(digest.data(), kept.digest.data(), digest.size()) == 0;
}

struct Kept {
    std::string endpoint; // where requests went
    std::string token;
    Credentials credentials;
};

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Refuses an empty text, spaces, control characters and DEL, while bytes from 0x80 up pass.
// ReadKept uses it so that a damaged line is not sent on as a token or endpoint.
bool Printable(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    return !text.empty();
}

// One name and value per line, which ReadKept splits at the first space. `home` is the endpoint
// the file is looked up by, "at" the one in use when it was saved. "saved" is the time of this
// write, so each save starts the age anew.
std::string FileText(const std::string& home, const std::string& username, const Kept& kept) {
    return "quenmark-session 1\nendpoint " + home + "\nuser " + username + "\nat " + kept.endpoint +
           "\ntoken " + kept.token + "\ncredentials " + kept.credentials.salt + " " +
           kept.credentials.digest + "\nsaved " + std::to_string(NowSeconds()) + "\n";
}

// The file's session when it is ours (a regular file of this user that no
// one else may read), for this endpoint and user, and fresh; with a
// `password`, only when made with it.
std::optional<Kept> ReadKept(const std::filesystem::path& file, const std::string& home,
                             const std::string& username, const std::string* password) {
    // Not blocking: a FIFO in its place would hold the open (and a read)
    // until someone writes to it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string text;
    // Checked on the open descriptor, so it holds for the file that is read. Mode 0640 & 077
    // leaves 040 and is refused; 0600 leaves nothing. When a check fails `text` stays empty, and
    // the missing credentials below give nullopt.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0 && info.st_size < static_cast<off_t>(kMaxFileBytes)) {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() < kMaxFileBytes)
            text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::string magic;
    std::string endpoint;
    std::string user;
    std::string at;
    std::string token;
    std::string credentials;
    std::string saved;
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
        else if (name == "credentials")
            credentials = value;
        else if (name == "saved")
            saved = value;
    }
    const auto blank = credentials.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    Credentials made{credentials.substr(0, blank), credentials.substr(blank + 1)};
    if (made.salt.size() != 2 * kSaltBytes || made.digest.size() != 2 * kDigestBytes)
        return std::nullopt;
    // One to twelve digits and nothing else keep std::stoll below from throwing. The endpoint and
    // user are compared with the file's contents because its name is only derived from them.
    if (magic != "1" || endpoint != home || user != username || !Printable(token) ||
        !Printable(at) || saved.empty() || saved.size() > 12 ||
        saved.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::int64_t age = NowSeconds() - std::stoll(saved);
    // Up to 300 seconds in the future is let pass, which allows for a clock set back a little. 23
    // hours are 82800 seconds: that age still counts, 82801 does not.
    if (age < -300 || age > kKeepSeconds)
        return std::nullopt;
    // Comes last, as its 20000 rounds cost far more than the checks above. EndKeptSession passes
    // no password and skips it.
    if (password != nullptr && !SameCredentials(made, username, *password))
        return std::nullopt;
    return Kept{at, token, std::move(made)};
}

} // namespace

// A variable that is unset, empty or relative is passed over. With neither an absolute
// XDG_CACHE_HOME nor an absolute HOME there is no folder, and no session is kept.
std::optional<std::filesystem::path> KeptSessionFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return std::filesystem::path(cache) / "quenmark";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".cache" / "quenmark";
    return std::nullopt;
}

std::filesystem::path KeptSessionFile(const std::filesystem::path& folder,
                                      const std::string& endpoint, const std::string& username) {
    // A name for the pair, not a secret.
    return folder / ("rest-session-" + NameForText(endpoint + '\n' + username));
}

LogInFields LogInKept(SubtitleService& service, SessionKeeping* keeping,
                      const std::string& username, const std::string& password) {
    const auto folder = KeptSessionFolder();
    if (keeping == nullptr || username.empty() || !folder || !MakePrivateFolder(*folder))
        return LogIn(service, username, password);
    // Taken before the resume below, which is given the kept endpoint: the file must go by the
    // endpoint the next command starts with.
    const std::string home = keeping->Endpoint();
    const std::filesystem::path file = KeptSessionFile(*folder, home, username);
    const auto kept = ReadKept(file, home, username, &password);
    // A session resumed keeps its digest; a new one gets a new salt.
    const auto credentials =
        kept ? std::optional<Credentials>(kept->credentials) : NewCredentials(username, password);
    if (!credentials)
        return LogIn(service, username, password);
    keeping->KeepSessionOnLogOut(true);
    // Set before the resume or log in below, so that a session change they bring is written down.
    // The callback holds `service` by reference and `keeping` as a pointer, so it must not run
    // after either is gone.
    keeping->OnSessionChange([&service, keeping, file, home, username, made = *credentials] {
        if (service.SessionToken().empty()) {
            // Refused (a new password, say): the next command logs in afresh.
            std::error_code error;
            std::filesystem::remove(file, error);
            return;
        }
        // The folder may have gone since the log in began. The save's result is dropped: failing
        // to keep a session does not fail the log in.
        if (MakePrivateFolder(file.parent_path()))
            (void)SaveFileAtomically(
                file,
                FileText(home, username,
                         {keeping->CurrentEndpoint(), service.SessionToken(), made}),
                {.replace = true, .mode = 0600});
    });
    if (kept)
        return ReadLogInAnswer(
            keeping->ResumeSession(username, password, kept->token, kept->endpoint).Document());
    return LogIn(service, username, password);
}

EndedSession EndKeptSession(SessionKeeping* keeping, const std::string& username,
                            const std::string& password) {
    EndedSession ended;
    const auto folder = KeptSessionFolder();
    if (keeping == nullptr || username.empty() || !folder)
        return ended;
    const std::string home = keeping->Endpoint();
    const std::filesystem::path file = KeptSessionFile(*folder, home, username);
    // Any password ends it: the session is the user's, whatever they log in with now.
    const auto kept = ReadKept(file, home, username, nullptr);
    std::error_code error;
    // Removed before the service is asked, and also when ReadKept turned it down: even if ending
    // the session fails, no later command resumes it from here.
    std::filesystem::remove(file, error);
    if (!kept)
        return ended;
    ended.kept = true;
    // The kept session has to be in `keeping` before EndSession can end it. The answer to
    // EndSession, not to the resume, decides `failure`; `kept` is true either way.
    keeping->ResumeSession(username, password, kept->token, kept->endpoint);
    const CallResult result = keeping->EndSession();
    if (!result.Ok())
        ended.failure = result.Failure();
    return ended;
}

} // namespace quenmark
