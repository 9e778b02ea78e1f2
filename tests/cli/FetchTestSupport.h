#pragma once

// What the fetch tests share: running `fetch` in this process against the
// local test service, and movies with a subtitle matched to their hash.

#include "cli/CliCommands.h"
#include "movie/MovieHash.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace quenmark::test {

struct FetchOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `fetch` against the REST face (or, with `xmlRpc`, the XML-RPC one),
// anonymously: the exe folder holds no config.ini.
inline FetchOutcome RunFetch(std::vector<std::string> args, const LocalService& service,
                             bool xmlRpc = false, bool progressBar = false) {
    const TempDir exeDir;
    args.insert(args.begin(), {"--endpoint", xmlRpc ? service.Endpoint() : service.RestEndpoint()});
    if (!xmlRpc)
        args.insert(args.begin(), {"--api-key", "quenmark-test-key"});
    std::ostringstream out, err;
    FetchOutcome run;
    run.status = cli::FetchCommand(args, out, err, exeDir.Path(), progressBar);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Every name under `folder`, relative to it, sorted.
inline std::vector<std::string> Tree(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string Hash(const std::filesystem::path& movie) {
    std::int64_t size = 0;
    std::string hash;
    GetMovieHash(movie.string(), size, hash);
    return hash;
}

// A movie file of its own bytes, and a subtitle matched to its hash.
inline std::filesystem::path AddMovie(const TempDir& dir, const std::string& relative,
                                      RestConfig& config, const std::string& language = "en") {
    std::filesystem::create_directories((dir.Path() / relative).parent_path());
    const std::filesystem::path movie = dir.Write(relative, "movie bytes of " + relative);
    RestSubtitle s;
    s.title = "Film " + std::to_string(config.subtitles.size());
    s.year = 2001;
    s.language = language;
    s.download_count = 10;
    s.moviehash = Hash(movie);
    s.files = {RestFile{static_cast<std::int64_t>(7001 + config.subtitles.size()), "film", 1,
                        "subtitle of " + relative + "\n"}};
    config.subtitles.push_back(s);
    return movie;
}

// The requests the REST face got for `path`.
inline int Requests(const LocalService& service, const std::string& path) {
    int count = 0;
    for (const auto& request : service.RestRequests())
        count += request.Path() == path ? 1 : 0;
    return count;
}

// The downloads spent.
inline int Posts(const LocalService& service) {
    return Requests(service, "/api/v1/download");
}

} // namespace quenmark::test
