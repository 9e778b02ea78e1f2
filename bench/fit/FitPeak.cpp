// fit_peak analyse FILM [SUBTITLE] | fit_peak decode FILM: one analysis (and
// fit) or one bare decode in a process of its own, so that the benchmark
// reads its peak resident size from the kernel.
#include "bench/fit/BareDecode.h"
#include "fit/Fit.h"
#include "fit/MovieAudio.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

int main(int argc, char** argv) {
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "decode")
        return quenmark::bench::BareDecode(argv[2]) >= 0 ? 0 : 1;
    if (what != "analyse") {
        std::fprintf(stderr, "usage: fit_peak analyse FILM [SUBTITLE] | fit_peak decode FILM\n");
        return 2;
    }
    quenmark::fit::AnalyseOptions options;
    options.threads = 2;
    const auto analysed = quenmark::fit::AnalyseMovie(argv[2], options);
    if (!std::holds_alternative<quenmark::fit::SpeechProfile>(analysed))
        return 1;
    if (argc > 3) {
        std::ifstream in(argv[3], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const auto outcome = quenmark::fit::FitSubtitle(
            std::get<quenmark::fit::SpeechProfile>(analysed), bytes.str());
        std::printf("%s\n", std::string(quenmark::fit::VerdictText(outcome.verdict)).c_str());
    }
    return 0;
}
