/*
 * Sends HTTP and HTTPS requests through libcurl and blocks the caller until each one has an answer
 * or a classified failure. A call takes or creates an easy handle, points its options at a
 * Transfer on the stack, adds it to the shared multi handle and loops over progress, time-outs,
 * polling and the idle hook. libcurl's callbacks fill the Transfer meanwhile, and its result code
 * ends the loop. The idle hook may start another request on the same object, so calls nest, share
 * the multi handle and can complete each other's transfers. Handles go back to a spare list so
 * that their connections can be reused.
 */
#include "rest/CurlTransport.h"

#include "platform/TextRules.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace quenmark {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyFree {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    // The result is a view into s, not a copy. For " ab " first is 1 and last is 2, so the length
    // is 2 - 1 + 1 = 2.
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// One request in flight: what libcurl's callbacks fill in.
struct Transfer {
    CURL* easy = nullptr;
    CurlResponse response;
    // Summed over all header blocks of the transfer; a new status line clears the stored headers
    // but not this count.
    std::size_t headerBytes = 0;
    // Set just before a callback refuses data, so that Classify can tell a size cap from other
    // write errors.
    bool tooLarge = false;
    bool requestSent = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Moved forward by the callbacks whenever bytes move or the request goes out; the silence
    // time-out in Perform measures from here.
    Clock::time_point lastActivity = Clock::now();
    curl_off_t seenDown = 0;
    curl_off_t seenUp = 0;
    std::string_view upload; // an at-most-once body, handed out by OnUpload
    std::size_t uploaded = 0;
    // Starts empty, which lets Perform see whether libcurl wrote a message of its own.
    char error[CURL_ERROR_SIZE] = {};
};

// The body of an at-most-once request. With no seek callback libcurl cannot
// rewind it, so it cannot send the request a second time.
std::size_t OnUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Hands out at most what the buffer holds. Once the whole body is out, n is 0, which tells
    // libcurl that the upload has ended.
    const std::size_t n = std::min(size * count, t->upload.size() - t->uploaded);
    std::copy_n(t->upload.data() + t->uploaded, n, buffer);
    t->uploaded += n;
    return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    t->lastActivity = Clock::now();
    // libcurl delivers the decoded bytes here, so the cap holds for the unpacked size of a gzip
    // answer. A body of exactly the cap passes; one byte more refuses the whole piece.
    if (t->response.body.size() + bytes > kMaxRestBodyBytes) {
        t->tooLarge = true;
        return 0; // makes libcurl end the transfer with a write error
    }
    t->response.body.append(data, bytes);
    return bytes;
}

// Called by libcurl once for each complete header line, status lines and the closing blank line
// included. Returning anything but the full byte count ends the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    t->lastActivity = Clock::now();
    t->headerBytes += bytes;
    if (t->headerBytes > kMaxRestHeaderBytes) {
        t->tooLarge = true;
        return 0;
    }
    const std::string_view line = Trim(std::string_view(data, bytes));
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line (after a 100 Continue, say): its headers replace
        // the ones before.
        t->response.headers.clear();
        t->response.reason.clear();
        const auto code = line.find(' ');
        // "HTTP/1.1 404 Not Found" has spaces at 8 and 12, so the reason is "Not Found". A line
        // without reason text, as in HTTP/2, has no second space and leaves the reason empty. The
        // npos test keeps code + 1 from wrapping to 0 and searching from the start.
        const auto text = code == std::string_view::npos ? code : line.find(' ', code + 1);
        if (text != std::string_view::npos)
            t->response.reason = std::string(Trim(line.substr(text + 1)));
        return bytes;
    }
    // Splits at the first colon, so a value may contain more of them. The blank line that ends a
    // block has none and is skipped.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        t->response.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                         std::string(Trim(line.substr(colon + 1))));
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    // libcurl also calls this when nothing has moved, so only a changed counter counts as
    // activity; otherwise the silence time-out could never run out.
    if (downloaded != t->seenDown || uploaded != t->seenUp) {
        t->seenDown = downloaded;
        t->seenUp = uploaded;
        t->lastActivity = Clock::now();
    }
    return 0;
}

// Called once the connection is ready and the request goes out: from here on
// the silence clock runs (the connect time-out covers what came before).
int OnRequestReady(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->requestSent = true;
    t->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

CurlResult Failed(CurlFailure failure, std::string detail) {
    CurlResult result;
    result.failure = failure;
    result.detail = std::move(detail);
    return result;
}

// Turns libcurl's result code into the failure reported to the caller. It asks the easy handle for
// details, so it must run before that handle is reset or reused.
CurlFailure Classify(const Transfer& t) {
    switch (t.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return CurlFailure::NameResolution;
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osError);
        return osError == ECONNREFUSED ? CurlFailure::ConnectRefused : CurlFailure::ConnectFailed;
    }
    case CURLE_OPERATION_TIMEDOUT:
        // The low-speed limit ends a transfer with the same code.
        if (std::string_view(t.error).starts_with("Operation too slow"))
            return CurlFailure::TooSlow;
        // The same code covers both phases: before OnRequestReady has run, the connection was
        // never ready; after it, the answer failed to arrive.
        return t.requestSent ? CurlFailure::ReadTimeOut : CurlFailure::ConnectTimeOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        return CurlFailure::Tls;
    case CURLE_FILESIZE_EXCEEDED:
        return CurlFailure::TooLarge;
    case CURLE_BAD_CONTENT_ENCODING:
        return CurlFailure::BadEncoding;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only http and https are ever asked for: this is an answer without
        // a status line, which libcurl refuses as HTTP/0.9.
        return CurlFailure::NotHttp;
    default:
        // A callback that returns 0 over a size cap ends in a write error, which lands here; the
        // flag tells it apart.
        return t.tooLarge ? CurlFailure::TooLarge : CurlFailure::Other;
    }
}

// Fallback text for answers that bring no reason of their own. Codes not listed give an empty
// view.
std::string_view StandardReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 406:
        return "Not Acceptable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return {};
    }
}

} // namespace

void InitialiseCurl() {
    // libcurl's global set-up must come before other use of the library; the flag makes it run
    // once even when several threads create transports together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns the first match in order of arrival when a header is repeated, or null when there is
// none. The pointer refers into this response and lasts only as long as its header list is
// unchanged.
const std::string* CurlResponse::Header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (EqualIgnoringAsciiCase(n, name))
            return &v;
    return nullptr;
}

std::string CurlResponse::StatusLine() const {
    std::string line = std::to_string(status);
    // The service's own reason wins. Status 404 without one gives "404 Not Found"; an unlisted 299
    // gives just "299".
    const std::string_view text = reason.empty() ? StandardReason(status) : reason;
    if (!text.empty()) {
        line += ' ';
        line += text;
    }
    return line;
}

// Members are destroyed in reverse order, so the spare easy handles are freed before the multi
// handle they were used with.
struct CurlTransport::Impl {
    CurlOptions options;
    MultiHandle multi;
    std::vector<EasyHandle> spare; // easy handles not in use; the first is reused
    // Depth of Perform calls now waiting on this object, raised when the idle hook starts a
    // further request.
    std::size_t inFlight = 0;

    CurlResult Perform(const CurlRequest& request);
    // Drives the multi handle once and marks every finished transfer done;
    // libcurl's words when the multi handle itself failed.
    std::optional<std::string> Progress();
    void Configure(Transfer& t, const CurlRequest& request, curl_slist* headers);
};

std::optional<std::string> CurlTransport::Impl::Progress() {
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK)
        return curl_multi_strerror(code);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The transfer may belong to an outer request waiting below us.
        Transfer* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): libcurl's message
        const CURLcode result = message->data.result;
        // Removing the handle invalidates the message, which is why the result was copied out
        // first. Perform relies on this removal: a transfer marked done has already left the multi
        // handle.
        curl_multi_remove_handle(multi.get(), message->easy_handle);
        if (t) {
            t->result = result;
            t->done = true;
        }
    }
    return std::nullopt;
}

// Sets every option afresh for one request. libcurl copies strings such as the URL, but keeps bare
// pointers to t, the header list and the body, so these must stay in place until the transfer has
// ended.
void CurlTransport::Impl::Configure(Transfer& t, const CurlRequest& request, curl_slist* headers) {
    CURL* e = t.easy;
    // A reset keeps the handle's connections and caches, only the options go.
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Redirects are not followed; a 301 or 302 comes back to the caller as an ordinary answer with
    // its headers.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // Keeps a proxy's reply to CONNECT out of OnHeader, so that it does not mix with the service's
    // headers.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeOut.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Read at each request, so a trust store set for tests takes effect.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
        curl_easy_setopt(e, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
        curl_easy_setopt(e, CURLOPT_CAPATH, dir);
    // Refuses early when the announced length is over the cap; OnBody catches answers that
    // announce no length or unpack to more.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxRestBodyBytes));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // Despite its name this must be 0, or libcurl never calls OnProgress.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnRequestReady);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // The body options below make libcurl send a POST; the custom name changes only the verb,
        // so a PUT with a body goes out the same way.
        if (request.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.body && request.atMostOnce) {
            t.upload = *request.body;
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(e, CURLOPT_READFUNCTION, OnUpload);
            curl_easy_setopt(e, CURLOPT_READDATA, &t);
        } else if (request.body) {
            // The explicit size lets the body hold zero bytes, since libcurl would otherwise
            // measure it as a C string. The bytes are not copied.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
        }
    }
}

CurlResult CurlTransport::Impl::Perform(const CurlRequest& request) {
    // Each nested request occupies a stack frame of its caller, so the depth is bounded before
    // anything is allocated.
    if (inFlight >= kMaxNestedRequests)
        return Failed(CurlFailure::Busy, "too many nested requests on one session");
    // Header values may carry text from the service (the token): a line break
    // in one would smuggle extra headers into the request.
    for (const auto& line : request.headers)
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return Failed(CurlFailure::Other, "a request header holds a line break");
    EasyHandle easy;
    if (!spare.empty()) {
        // Takes the handle returned last. It leaves the list while in use, so a nested request
        // cannot pick it up.
        easy = std::move(spare.back());
        spare.pop_back();
    } else {
        easy.reset(curl_easy_init());
        if (!easy)
            return Failed(CurlFailure::Other, "cannot create a transfer");
    }

    HeaderList headers;
    for (const auto& line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    // No "Expect: 100-continue" round trip before a large body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    Transfer t;
    t.easy = easy.get();
    Configure(t, request, headers.get());
    if (curl_multi_add_handle(multi.get(), t.easy) != CURLM_OK) {
        spare.push_back(std::move(easy));
        return Failed(CurlFailure::Other, "cannot start a transfer");
    }
    // Raised only after the handle was added, so the early returns above need no undo; every way
    // out of the loop passes the single decrement below.
    ++inFlight;

    CurlResult result;
    const auto start = Clock::now();
    auto lastIdle = start;
    // Each turn moves data first and checks for completion before the time-outs, so an answer that
    // has just arrived is not thrown away for being late. A nested request may also have set
    // t.done during the idle hook.
    for (;;) {
        if (const auto broken = Progress()) {
            result = Failed(CurlFailure::Other, *broken);
            break;
        }
        if (t.done)
            break;
        // Measured from the start of the call, so time spent in the idle hook and its nested
        // requests counts too.
        if (Clock::now() - start > options.totalTimeOut) {
            result = Failed(CurlFailure::TooSlow,
                            "no whole answer within " +
                                std::to_string(options.totalTimeOut.count() / 1000) + " s");
            break;
        }
        if (t.requestSent && Clock::now() - t.lastActivity > options.silenceTimeOut) {
            result = Failed(CurlFailure::ReadTimeOut,
                            "no data from the service for " +
                                std::to_string(options.silenceTimeOut.count()) + " ms");
            break;
        }
        // Sleeps until a socket is ready or one wait slice has passed, which bounds how late the
        // checks above and the idle hook can run.
        if (const CURLMcode code = curl_multi_poll(
                multi.get(), nullptr, 0, static_cast<int>(options.waitSlice.count()), nullptr);
            code != CURLM_OK) {
            result = Failed(CurlFailure::Other, curl_multi_strerror(code));
            break;
        }
        // Polling returns early while data flows, so the hook is paced by the clock and runs at
        // most once per wait slice.
        if (options.idle && Clock::now() - lastIdle >= options.waitSlice) {
            lastIdle = Clock::now();
            // A copy: the hook may replace itself while it runs.
            const auto idle = options.idle;
            if (!idle()) {
                result = Failed(CurlFailure::Cancelled, "cancelled while waiting");
                break;
            }
        }
    }
    // A handle that cannot leave the multi handle must not be used again.
    const bool removed = t.done || curl_multi_remove_handle(multi.get(), t.easy) == CURLM_OK;
    --inFlight;

    // A failure recorded by the loop is kept. Any complete answer counts as success here,
    // including status 404 or 500; judging the status is left to the caller.
    if (t.done && result.failure == CurlFailure::None) {
        if (t.result == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
            t.response.status = static_cast<int>(status);
            result.response = std::move(t.response);
        } else {
            // libcurl's detailed message is preferred; the general text for the code serves when
            // the buffer is still empty.
            result =
                Failed(Classify(t), t.error[0] != '\0' ? std::string(t.error)
                                                       : std::string(curl_easy_strerror(t.result)));
        }
    }
    // Nothing may point at this call's transfer or header list afterwards.
    curl_easy_setopt(t.easy, CURLOPT_PRIVATE, nullptr);
    curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, nullptr);
    if (removed)
        spare.push_back(std::move(easy));
    else
        static_cast<void>(easy.release()); // still owned by the multi handle
    return result;
}

CurlTransport::CurlTransport(CurlOptions options) : impl_(std::make_unique<Impl>()) {
    // Must precede curl_multi_init. A failed creation leaves the multi handle null, which Perform
    // reports as a failure.
    InitialiseCurl();
    impl_->options = std::move(options);
    impl_->multi.reset(curl_multi_init());
}

CurlTransport::~CurlTransport() = default;

CurlResult CurlTransport::Perform(const CurlRequest& request) {
    if (!impl_->multi)
        return Failed(CurlFailure::Other, "cannot create the transfer machinery");
    return impl_->Perform(request);
}

// Takes effect at the next idle check, also for requests already waiting. An empty function turns
// the hook off; one that returns false cancels the request that called it.
void CurlTransport::SetIdleHook(std::function<bool()> idle) {
    impl_->options.idle = std::move(idle);
}

} // namespace quenmark
