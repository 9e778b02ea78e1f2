// The native renderer of the built-in results page against libxslt with
// the built-in stylesheet (today's road: load the answer, transform, write),
// both from the answer's bytes to the page's bytes, in time and peak heap.
#include "bench/RatioReporter.h"
#include "bench/render/AnswersAsCalled.h"
#include "render/NativeRender.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Heap in use through malloc (libxml2 and libxslt, once pointed here) and
// operator new, and its highest mark since the last ResetPeak().
std::size_t heapInUse = 0;
std::size_t heapPeak = 0;

void Taken(void* p) {
    if (p == nullptr)
        return;
    heapInUse += malloc_usable_size(p);
    if (heapInUse > heapPeak)
        heapPeak = heapInUse;
}

void Given(void* p) {
    if (p != nullptr)
        heapInUse -= std::min(heapInUse, malloc_usable_size(p));
}

void* CountedMalloc(std::size_t n) {
    void* p = std::malloc(n);
    Taken(p);
    return p;
}

void CountedFree(void* p) {
    Given(p);
    std::free(p);
}

void* CountedRealloc(void* p, std::size_t n) {
    const std::size_t before = p == nullptr ? 0 : malloc_usable_size(p);
    void* q = std::realloc(p, n);
    if (q != nullptr) {
        heapInUse -= std::min(heapInUse, before);
        Taken(q);
    }
    return q;
}

char* CountedStrdup(const char* s) {
    const std::size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(CountedMalloc(n));
    if (copy != nullptr)
        std::memcpy(copy, s, n);
    return copy;
}

// Before main, so that no libxml2 block is ever freed uncounted.
const bool countingLibxml = [] {
    return xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup) == 0;
}();

const std::string& Answer(std::size_t results) {
    return quenmark::bench::AnswerAsCalled(results);
}

// Peak heap above what was in use before, for one rendering.
std::size_t PeakOf(quenmark::ResultsRenderer renderer, const std::string& answer) {
    const std::size_t base = heapInUse;
    heapPeak = heapInUse;
    std::string page = quenmark::RenderBuiltInResultsPage(answer, renderer);
    benchmark::DoNotOptimize(page.data());
    return heapPeak - base;
}

void RenderPage(benchmark::State& state, quenmark::ResultsRenderer renderer) {
    const std::string& answer = Answer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string page = quenmark::RenderBuiltInResultsPage(answer, renderer);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
    state.counters["peak_heap_MB"] = static_cast<double>(PeakOf(renderer, answer)) / 1e6;
}

void BM_PageNative(benchmark::State& state) {
    RenderPage(state, quenmark::ResultsRenderer::Native);
}
void BM_PageXslt(benchmark::State& state) {
    RenderPage(state, quenmark::ResultsRenderer::Xslt);
}

// Not timed: the two renderers' peak heaps side by side, and their ratio
// (target <= 0.5).
void BM_PeakHeapNativeOverXslt(benchmark::State& state) {
    const std::string& answer = Answer(static_cast<std::size_t>(state.range(0)));
    std::size_t native = 0;
    std::size_t xslt = 0;
    for (auto _ : state) {
        native = PeakOf(quenmark::ResultsRenderer::Native, answer);
        xslt = PeakOf(quenmark::ResultsRenderer::Xslt, answer);
    }
    state.counters["native_MB"] = static_cast<double>(native) / 1e6;
    state.counters["xslt_MB"] = static_cast<double>(xslt) / 1e6;
    state.counters["ratio"] =
        xslt == 0 ? 0.0 : static_cast<double>(native) / static_cast<double>(xslt);
}

BENCHMARK(BM_PageNative)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageXslt)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakHeapNativeOverXslt)
    ->Arg(500)
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const char* n : {"500", "5000"})
        quenmark::bench::CompareTo(std::string("BM_PageNative/") + n,
                                   std::string("BM_PageXslt/") + n, 0.1);
    return true;
}();

} // namespace

// Every C++ allocation counted too (the native renderer's strings). GCC
// warns that delete ends in free(): here operator new is malloc itself.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    void* p = CountedMalloc(n == 0 ? 1 : n);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedFree(p);
}
