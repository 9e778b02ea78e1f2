// Runs a fuzz target over saved inputs where libFuzzer is not available:
// each argument is a file or a folder of files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the fuzz target this program is linked with, so one replay main serves any of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Returns 1 for a file that cannot be opened and 0 after a run. A broken invariant does not return
// here: it aborts the whole replay at that input.
int RunFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int failures = 0;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            // Looks at the folder's own regular files and does not descend into subfolders.
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) {
                    failures += RunFile(entry.path());
                    ++runs;
                }
        } else {
            failures += RunFile(arg);
            ++runs;
        }
    }
    std::printf("%d inputs replayed\n", runs);
    // Reflects unreadable files; with no arguments nothing runs and the result is 0.
    return failures == 0 ? 0 : 1;
}
