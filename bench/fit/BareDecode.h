#pragma once

#include <cstdint>
#include <string>

namespace quenmark::bench {

// The floor the analysis is judged against: libavformat and libavcodec on
// one thread, the default audio track (else the first) decoded to the end
// and thrown away; no resampling, no speech detection. Returns the samples
// decoded (per channel), or -1 where the file cannot be opened.
std::int64_t BareDecode(const std::string& path);

} // namespace quenmark::bench
