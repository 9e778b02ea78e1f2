// One 50-result search through the REST service (a session kept across
// searches, as the window keeps it) against bare libcurl with the same
// request and headers on a reused easy handle, plus nlohmann-json parsing
// the same answer. Both against the local REST face on loopback.
#include "bench/RatioReporter.h"
#include "rest/CurlTransport.h"
#include "rest/RestService.h"
#include "tests/service/LocalService.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kImdbId = 133093;
// The client keeps to five requests a second; a user searches far more
// slowly, so both loops pace their searches (untimed) to stay under it.
constexpr auto kPace = std::chrono::milliseconds(220);
constexpr int kSearches = 30;
constexpr int kRepeats = 3;

struct Fixture {
    quenmark::test::LocalService service;
    std::unique_ptr<quenmark::RestService> rest;
    std::string url;                  // what the REST path asked for, exactly
    std::vector<std::string> headers; // and with which headers

    Fixture() {
        quenmark::test::RestConfig config;
        config.apiKey = "bench-key";
        quenmark::test::RestUser user;
        user.username = "bench";
        user.password = "secret";
        config.users.push_back(user);
        config.subtitles = quenmark::test::GeneratedRestSubtitles(50);
        config.everything = true;
        service.ConfigureRest(config);
        quenmark::RestServiceOptions options;
        options.endpoint = service.RestEndpoint();
        options.apiKey = config.apiKey;
        options.userAgent = "Quenmark bench";
        rest = std::make_unique<quenmark::RestService>(options);
        if (!rest->LogIn("bench", "secret").Ok() || !rest->SearchByImdbId("eng", kImdbId).Ok())
            std::abort();
        const auto sent = service.RestRequests().back();
        url = "http://127.0.0.1:" + std::to_string(service.Port()) + sent.target;
        for (const auto& [name, value] : sent.headers)
            if (name != "Host" && name != "Accept-Encoding")
                headers.push_back(name + ": " + value);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Sleeps, untimed, until `pace` after the last search began.
void Pace(benchmark::State& state, Clock::time_point& last) {
    state.PauseTiming();
    std::this_thread::sleep_until(last + kPace);
    state.ResumeTiming();
    last = Clock::now();
}

void BM_RestSearch50(benchmark::State& state) {
    Fixture& f = Shared();
    auto last = Clock::now();
    for (auto _ : state) {
        Pace(state, last);
        const auto answer = f.rest->SearchByImdbId("eng", kImdbId);
        if (!answer.Ok())
            state.SkipWithError("the search failed");
        benchmark::DoNotOptimize(answer.Document().data());
    }
}

struct CurlEasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

void BM_BareCurlJson50(benchmark::State& state) {
    Fixture& f = Shared();
    quenmark::InitialiseCurl();
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    for (const auto& h : f.headers)
        headers.reset(curl_slist_append(headers.release(), h.c_str()));
    std::string body;
    curl_easy_setopt(easy.get(), CURLOPT_URL, f.url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    auto last = Clock::now();
    for (auto _ : state) {
        Pace(state, last);
        body.clear();
        long status = 0;
        if (curl_easy_perform(easy.get()) != CURLE_OK ||
            curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status != 200)
            state.SkipWithError("the request failed");
        const auto json = nlohmann::json::parse(body, nullptr, false);
        if (json.is_discarded() || json["data"].size() != 50)
            state.SkipWithError("not the 50 results");
        benchmark::DoNotOptimize(json);
    }
}

// The loopback service's own time is most of a search, and the machine is
// shared: a few repetitions, compared by their means.
void Paced(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->Iterations(kSearches)
        ->Repetitions(kRepeats)
        ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_RestSearch50)->Apply(Paced);
BENCHMARK(BM_BareCurlJson50)->Apply(Paced);

const bool registered = [] {
    const std::string runs =
        "/iterations:" + std::to_string(kSearches) + "/repeats:" + std::to_string(kRepeats);
    quenmark::bench::CompareTo("BM_RestSearch50" + runs, "BM_BareCurlJson50" + runs, 1.2);
    return true;
}();

} // namespace
