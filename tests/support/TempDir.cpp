/*
 * Gives a test a folder of its own: the constructor claims it by creating it, Write fills it and
 * the destructor removes it.
 */
#include "tests/support/TempDir.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace quenmark::test {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("quenmark-test-" + std::to_string(rd()));
        // False means the name is already taken, so another number is tried instead of sharing
        // that folder.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view bytes) const {
    const auto file = path_ / std::filesystem::path(std::string(name));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace quenmark::test
