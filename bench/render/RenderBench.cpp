// Rendering a search answer to page bytes, parse and transform timed apart,
// against bare libxml2/libxslt calls on the same bytes.
#include "bench/RatioReporter.h"
#include "bench/render/AnswersAsCalled.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"
#include "render/XmlDocument.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <string>

namespace {

// Used for the answer and the stylesheet alike; a change here alters the work of the bare side,
// and with it both ratios.
constexpr int kBareOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA |
                             XML_PARSE_COMPACT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const std::string& Answer(std::size_t results) {
    return quenmark::bench::AnswerAsCalled(results);
}

void BM_ParseOurs(benchmark::State& state) {
    // Fetched ahead of the loop, so making and capping the answer on first use is not timed. The
    // reference stays good because the answers sit in a static map that is never erased from.
    const std::string& answer = Answer(static_cast<std::size_t>(state.range(0)));
    quenmark::XmlDocument doc;
    for (auto _ : state) {
        quenmark::LoadXmlText(doc, answer);
        benchmark::DoNotOptimize(doc.Handle());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}

void BM_ParseBare(benchmark::State& state) {
    const std::string& answer = Answer(static_cast<std::size_t>(state.range(0)));
    xmlDoc* doc = nullptr;
    for (auto _ : state) {
        // Frees the tree of the round before, so that freeing is timed as well. The first round
        // passes null, which xmlFreeDoc accepts, and the last tree is freed after the loop: three
        // iterations time three parses and two real frees.
        xmlFreeDoc(doc);
        doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr, nullptr,
                            kBareOptions);
        benchmark::DoNotOptimize(doc);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}

void BM_TransformOurs(benchmark::State& state) {
    quenmark::XmlDocument xml;
    quenmark::XmlDocument xsl;
    // Both documents are parsed once, before the loop, which leaves TransformToStream and the
    // release of its page as the timed work.
    quenmark::LoadXmlText(xml, Answer(static_cast<std::size_t>(state.range(0))));
    quenmark::LoadXmlText(xsl, quenmark::ResultsPageXsl);
    for (auto _ : state) {
        std::string page = quenmark::TransformToStream(xml, xsl);
        benchmark::DoNotOptimize(page.data());
    }
}

// A stylesheet compiled once, applied and serialised to memory.
void BM_TransformBare(benchmark::State& state) {
    const std::string& answer = Answer(static_cast<std::size_t>(state.range(0)));
    xmlDoc* doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr, nullptr,
                                kBareOptions);
    const std::string xslText(quenmark::ResultsPageXsl);
    // The compiled stylesheet takes over the document it was parsed from, so xsltFreeStylesheet
    // releases both; a separate xmlFreeDoc for it would free it twice.
    xsltStylesheet* style = xsltParseStylesheetDoc(xmlReadMemory(
        xslText.data(), static_cast<int>(xslText.size()), nullptr, nullptr, kBareOptions));
    for (auto _ : state) {
        xmlDoc* result = xsltApplyStylesheet(style, doc, nullptr);
        xmlChar* bytes = nullptr;
        int size = 0;
        // The stylesheet is passed again because its output settings govern the serialising. The
        // buffer is newly allocated on each call and the result tree belongs to the caller, so
        // both are released in every iteration.
        xsltSaveResultToString(&bytes, &size, result, style);
        benchmark::DoNotOptimize(bytes);
        xmlFree(bytes);
        xmlFreeDoc(result);
    }
    xsltFreeStylesheet(style);
    xmlFreeDoc(doc);
}

BENCHMARK(BM_ParseOurs)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBare)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformOurs)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformBare)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    // No fixed iteration count or real time is set above, so the names end at the argument, as in
    // "BM_ParseOurs/500".
    for (const char* n : {"500", "5000"}) {
        quenmark::bench::CompareTo(std::string("BM_ParseOurs/") + n,
                                   std::string("BM_ParseBare/") + n, 1.1);
        quenmark::bench::CompareTo(std::string("BM_TransformOurs/") + n,
                                   std::string("BM_TransformBare/") + n, 1.1);
    }
    return true;
}();

} // namespace
