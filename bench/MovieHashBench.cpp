/*
 * Times GetMovieHash against the bare file reads it is measured by, on a huge and a small file.
 * Both benchmarks take their file names from TheFiles, which creates the files on first use,
 * before the timed loop begins. The pairs registered at the end let the reporter print how many
 * times slower the hash is than the reads.
 */
#include "bench/RatioReporter.h"
#include "movie/MovieHash.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Two files in a temporary folder: a sparse 8 GiB one and a 64 KiB one.
struct Files {
    std::filesystem::path dir;
    std::string sparse;
    std::string small;

    // The process id in the folder name keeps two runs at the same time out of each other's files.
    Files() {
        dir = std::filesystem::temp_directory_path() /
              ("quenmark-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        sparse = (dir / "sparse.mkv").string();
        small = (dir / "small.avi").string();
        // 8LL << 30 is 8589934592 bytes; without the LL the shift would overflow an int. The small
        // file, 64 << 10, is 65536 bytes, exactly one window.
        Make(sparse, 8LL << 30);
        Make(small, 64 << 10);
    }
    ~Files() {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static void Make(const std::string& name, long long size) {
        const int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        // ftruncate sets the length without writing data, so on a file system with sparse files
        // the 8 GiB take up almost no disk.
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            std::abort();
        // sizeof counts the closing zero, so the marker is 9 bytes, and writing at size - 9 fills
        // the file exactly to its end without growing it.
        const char marker[] = "quenmark";
        if (::pwrite(fd, marker, sizeof marker, 0) < 0 ||
            ::pwrite(fd, marker, sizeof marker, size - 9) < 0)
            std::abort();
        ::close(fd);
    }
};

const Files& TheFiles() {
    static Files files;
    return files;
}

void BM_GetMovieHash(benchmark::State& state, bool sparse) {
    const std::string& name = sparse ? TheFiles().sparse : TheFiles().small;
    for (auto _ : state) {
        std::int64_t size = 0;
        std::string hash;
        quenmark::GetMovieHash(name, size, hash);
        benchmark::DoNotOptimize(hash);
    }
}

// The floor: open, one pread per 64 KiB window, close; no arithmetic.
void BM_PreadBaseline(benchmark::State& state, bool sparse) {
    const std::string& name = sparse ? TheFiles().sparse : TheFiles().small;
    static char buffer[2 * 65536];
    for (auto _ : state) {
        const int fd = ::open(name.c_str(), O_RDONLY);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        benchmark::DoNotOptimize(::pread(fd, buffer, 65536, 0));
        // The last window starts at 8589934592 - 65536 = 8589869056 in the sparse file. The small
        // file is not larger than one window, so its offset is 0 and the same bytes are read
        // twice.
        benchmark::DoNotOptimize(
            ::pread(fd, buffer + 65536, 65536, size > 65536 ? size - 65536 : 0));
        ::close(fd);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_GetMovieHash, sparse8G, true);
BENCHMARK_CAPTURE(BM_PreadBaseline, sparse8G, true);
BENCHMARK_CAPTURE(BM_GetMovieHash, file64K, false);
BENCHMARK_CAPTURE(BM_PreadBaseline, file64K, false);

// Only the initializer's side effect matters: it registers the pairs before main runs. The names
// must match the benchmark name plus the capture name exactly, or the pair is left out of the
// report.
const bool registered = [] {
    quenmark::bench::CompareTo("BM_GetMovieHash/sparse8G", "BM_PreadBaseline/sparse8G", 1.5);
    quenmark::bench::CompareTo("BM_GetMovieHash/file64K", "BM_PreadBaseline/file64K", 1.5);
    return true;
}();

} // namespace
