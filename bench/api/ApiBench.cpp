/*
 * Measures two things against a plain floor: unpacking gzip answers, compared with zlib, and a
 * full search call, compared with a bare socket. The unpacking pair shares prepared answers of 1
 * and 20 MiB. The call pair shares one request and one local service, started and warmed up before
 * any timing. Full calls also report the calling thread's processor time, and the pairs registered
 * at the end are judged by the ratio reporter.
 */
#include "api/Gunzip.h"
#include "api/OpensubtitlesAPI.h"
#include "bench/RatioReporter.h"
#include "service/AntiFreeze.h"
#include "tests/service/LocalService.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A realistic search answer cut to exactly `bytes`, gzip-compressed.
std::string GzipAnswer(std::size_t bytes) {
    // For 1 MiB this asks for 1048576 / 4000 + 1 = 263 results. If the text still comes out short
    // it is doubled until long enough, then cut. The cut may fall inside a tag, which does not
    // matter as the text is only compressed and unpacked.
    std::string xml = quenmark::test::MakeSearchAnswer(bytes / 4000 + 1);
    while (xml.size() < bytes)
        xml += xml;
    xml.resize(bytes);
    return quenmark::test::Gzip(xml);
}

// Both answers are built on the first call, whichever is asked for. Any argument other than 1 gets
// the 20 MiB one.
const std::string& Answer(std::size_t mebibytes) {
    static const std::string one = GzipAnswer(1u << 20);
    static const std::string twenty = GzipAnswer(20u << 20);
    return mebibytes == 1 ? one : twenty;
}

// A gzip stream ends with its unpacked length modulo 2^32, lowest byte first, so the last four
// bytes can be copied straight into the integer. The string must hold at least those four bytes.
std::uint32_t TrailerSize(const std::string& gz) {
    std::uint32_t v = 0;
    std::memcpy(&v, gz.data() + gz.size() - 4, 4); // little-endian host
    return v;
}

// zlib's own gzip decoding into a buffer of the known size.
std::string ZlibGunzip(const std::string& gz) {
    // One spare byte keeps the output buffer from being empty or completely full; the resize below
    // cuts the string back to what zlib really wrote.
    std::string out(TrailerSize(gz) + 1, '\0');
    z_stream z{};
    // Adding 16 to the window bits tells zlib to expect a gzip header and trailer instead of its
    // own format.
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

void BM_GunzipString(benchmark::State& state) {
    const std::string& gz = Answer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmark::GunzipString(gz));
    // Throughput counts unpacked bytes, not compressed ones, in both benchmarks, so their rates
    // can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TrailerSize(gz));
}

void BM_ZlibGunzip(benchmark::State& state) {
    const std::string& gz = Answer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZlibGunzip(gz));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TrailerSize(gz));
}

// The arguments become part of the names, as in BM_GunzipString/20, which the pairs below rely on.
BENCHMARK(BM_GunzipString)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGunzip)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

const std::string& SearchRequest() {
    static const std::string request =
        quenmark::SearchByHashRequest("tok", "hun,eng", "8e245d9679d31e12", 3221225472LL);
    return request;
}

// The local service with a 500-result search answer.
quenmark::test::LocalService& Service() {
    // Held by a pointer that is never deleted, so the service stays up until the process ends and
    // no destructor runs at exit.
    static quenmark::test::LocalService* service = [] {
        auto* s = new quenmark::test::LocalService;
        quenmark::test::FakeConfig config;
        config.generatedResults = 500;
        // Order matters: the service is configured and its endpoint put into the environment
        // before the first request goes out.
        s->Configure(config);
        ::setenv("QUENMARK_ENDPOINT", s->Endpoint().c_str(), 1);
        std::string warm; // the service compresses its answer once, on the first call
        quenmark::PostXmlRpcRequest(SearchRequest(), warm);
        return s;
    }();
    return *service;
}

double CpuSeconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// The calling thread's user and system time around the loop.
class ThreadCpu {
public:
    // RUSAGE_THREAD, a Linux extension, counts this thread alone, so work done on other threads
    // stays out of the figures.
    ThreadCpu() { ::getrusage(RUSAGE_THREAD, &start_); }
    void Report(benchmark::State& state) const {
        rusage end{};
        ::getrusage(RUSAGE_THREAD, &end);
        const double user = CpuSeconds(end.ru_utime) - CpuSeconds(start_.ru_utime);
        const double system = CpuSeconds(end.ru_stime) - CpuSeconds(start_.ru_stime);
        // 3 ms of user and 1 ms of system time give 0.75. A loop too short to register any time
        // reports 0 instead of dividing by zero.
        state.counters["user_share"] = user + system > 0 ? user / (user + system) : 0;
        // The usage covers the whole loop, so it is divided by the iterations: 0.2 s over 100
        // calls is 2 ms per call.
        state.counters["cpu_ms_per_call"] =
            benchmark::Counter(1000 * (user + system) / static_cast<double>(state.iterations()));
    }

private:
    rusage start_{};
};

void BM_FullCall500(benchmark::State& state) {
    // Called for its side effect: start and warm-up happen here, outside the timed loop and before
    // the thread's clock is read.
    Service();
    std::string response;
    ThreadCpu cpu;
    for (auto _ : state) {
        quenmark::PostXmlRpcRequest(SearchRequest(), response);
        if (response.empty())
            state.SkipWithError("the call failed");
    }
    cpu.Report(state);
}

// The floor: a blocking socket that sends the same request, reads to the
// close and lets zlib decode, with no rules at all.
void BM_RawSocketCall500(benchmark::State& state) {
    const auto port = Service().Port();
    // With HTTP/1.0 and no keep-alive the server closes the connection after its answer, and that
    // close is what ends the receive loop below.
    const std::string request =
        "POST /xml-rpc HTTP/1.0\r\nContent-Length: " + std::to_string(SearchRequest().size()) +
        "\r\n\r\n" + SearchRequest();
    std::string answer;
    std::vector<char> buffer(64 * 1024);
    ThreadCpu cpu;
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
            std::abort();
        answer.clear();
        for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
            answer.append(buffer.data(), static_cast<std::size_t>(n));
        ::close(fd);
        // The body starts 4 bytes after the start of the blank line that ends the headers; the
        // rest is handed to zlib as gzip data.
        benchmark::DoNotOptimize(ZlibGunzip(answer.substr(answer.find("\r\n\r\n") + 4)));
    }
    cpu.Report(state);
}

// Wall-clock time is used because a call mostly waiting on its socket uses little processor time.
// It also adds "/real_time" to the names, so the last pair below has to spell it out.
BENCHMARK(BM_FullCall500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocketCall500)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    quenmark::bench::CompareTo("BM_GunzipString/1", "BM_ZlibGunzip/1", 1.1);
    quenmark::bench::CompareTo("BM_GunzipString/20", "BM_ZlibGunzip/20", 1.1);
    quenmark::bench::CompareTo("BM_FullCall500/real_time", "BM_RawSocketCall500/real_time", 1.5);
    return true;
}();

} // namespace
