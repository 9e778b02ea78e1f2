#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quenmark::test {

// A zip archive (deflated entries, made with libzip) holding `entries`
// (name, bytes) in order.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace quenmark::test
