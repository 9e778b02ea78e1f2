#pragma once

// Whole programs run by the benchmarks: the client for one command, and the
// local test service for the length of a benchmark.

#include <string>
#include <vector>

#include <sys/types.h>

namespace quenmark::bench {

struct Finished {
    double seconds = 0;    // wall time
    double cpuSeconds = 0; // user + system
    long peakKiB = 0;      // peak resident size
};

// Runs a program with its standard output going to `out` and its standard
// error to /dev/null; aborts the benchmark unless it exits with 0.
Finished RunChild(const std::vector<std::string>& argv, const std::string& out);

// quenmark-testservice with `args`, on a port it picks. It exits when its
// standard input closes, so it never outlives the benchmark.
class TestService {
public:
    TestService(const std::string& exe, const std::vector<std::string>& args);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;
    unsigned short Port() const { return port_; }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    unsigned short port_ = 0;
};

} // namespace quenmark::bench
