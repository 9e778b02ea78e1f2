/*
 * Plays a log-in conversation against a loopback HTTP service using plain POSIX sockets. The
 * endpoint string is split into port and path, an XML-RPC body is built as text, and each body is
 * posted over a fresh connection. Success means only that both answers began with a 200 status
 * line. The first step to fail stops the sequence and leaves its reason in the caller's string.
 */
#include "bench/window/FloorLogIn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace quenmark::bench {

namespace {

// Owns one descriptor and closes it on every return path; copying is deleted so that no descriptor
// is closed twice. A failed creation leaves a negative value, which Exchange tests before
// connecting.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The documents the window's log-in sends with no account (the client id is
// as long as ours; the service does not check the token).
std::string Call(const char* method, std::initializer_list<const char*> values) {
    std::string out = "<?xml version=\"1.0\"?>\n<methodCall>\n  <methodName>";
    out += method;
    out += "</methodName>\n  <params>\n";
    // Values go in without XML escaping, so callers must pass text free of markup characters.
    for (const char* v : values) {
        out += "    <param>\n      <value><string>";
        out += v;
        out += "</string></value>\n    </param>\n";
    }
    out += "  </params>\n</methodCall>\n";
    return out;
}

bool Exchange(unsigned short port, const std::string& path, const std::string& body,
              std::string& why) {
    const Socket s;
    timeval bound{20, 0};
    ::setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "POST " + path +
                                " HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Type: "
                                "text/xml\r\nContent-Length: " +
                                std::to_string(body.size()) +
                                "\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAccept: */*\r\nAccept-Encoding: gzip\r\nUser-Agent: "
                                "Mozilla/3.0 (compatible; Indy Library)\r\n\r\n" +
                                body;
    // A short send counts as failure too. MSG_NOSIGNAL turns a closed peer into an error return
    // instead of a SIGPIPE that would end the process.
    if (s.Get() < 0 || ::connect(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::send(s.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        why = std::string("cannot send: ") + std::strerror(errno);
        return false;
    }
    std::string answer;
    char chunk[16384];
    // Zero from recv means the peer closed, the only successful way out; Content-Length is not
    // consulted. A receive that times out returns -1 and fails the exchange.
    for (ssize_t n; (n = ::recv(s.Get(), chunk, sizeof chunk, 0)) != 0;) {
        if (n < 0) {
            why = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    if (answer.compare(0, 12, "HTTP/1.0 200") != 0 && answer.compare(0, 12, "HTTP/1.1 200") != 0) {
        why = "no 200 answer";
        return false;
    }
    return true;
}

} // namespace

bool FloorLogIn(const std::string& endpoint, std::string& why) {
    unsigned short port = 0;
    int used = 0;
    if (std::sscanf(endpoint.c_str(), "http://127.0.0.1:%hu%n", &port, &used) != 1 || port == 0 ||
        endpoint.size() == static_cast<std::size_t>(used) || endpoint[used] != '/') {
        why = "not a loopback address: " + endpoint;
        return false;
    }
    const std::string path = endpoint.substr(static_cast<std::size_t>(used));
    return Exchange(port, path, Call("LogIn", {"", "", "en", "Torvanic - Quenmark v0.0.0"}), why) &&
           Exchange(port, path, Call("NoOperation", {"floor-session"}), why);
}

} // namespace quenmark::bench
