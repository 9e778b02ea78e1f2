#pragma once

// The demo's catalogue: public-domain films and two TV series with their
// subtitles, one table that both faces answer from (the XML-RPC face's
// `Subtitle`s, the REST face's `RestSubtitle`s), and the sample movie files
// whose hashes some of its releases carry. No sockets here.

#include "tests/service/RestCatalogue.h"
#include "tests/service/XmlRpcFake.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::test {

struct DemoSample {
    std::string name; // "Night.of.the.Living.Dead.1968.avi"
    std::size_t size = 0;
};

// Every sample movie file of the catalogue, in catalogue order.
std::vector<DemoSample> DemoSamples();
// A sample's bytes: pseudo-random, depending only on its name and size.
std::string DemoSampleBytes(const DemoSample& sample);
// The movie hash of a file's bytes, as 16 lower-case hex digits: the size
// plus the little-endian 64-bit words of the first and the last 64 KiB. A
// short last word overwrites only the front of the 8-byte buffer, which is
// never cleared, so files whose size is no multiple of 8 keep older bytes.
std::string DemoMovieHash(std::string_view data);

struct DemoCatalogue {
    // One per file (a subtitle of several CDs gives several), every member
    // that names it set in `Others`, the file in `FileBytes` (SubRip, UTF-8).
    std::vector<Subtitle> xmlRpc;
    // One per subtitle, its CDs as its files.
    std::vector<RestSubtitle> rest;
};
DemoCatalogue MakeDemoCatalogue();

// Writes each sample into `folder` (created if missing) and returns the
// paths. A file already there with the same bytes is kept; any other file of
// that name is never replaced (it may be the user's own movie): throws
// std::runtime_error. Never follows a link planted at a sample's name.
std::vector<std::string> WriteDemoSamples(const std::string& folder);

} // namespace quenmark::test
