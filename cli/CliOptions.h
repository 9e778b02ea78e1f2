#pragma once

#include "workflow/ServiceChoice.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quenmark::cli {

// "--name VALUE" or "--name=VALUE" options, each at most once; anything
// else is a usage error, reported in `error`.
struct ParsedOptions {
    std::map<std::string, std::string> values;
    std::string error;

    std::optional<std::string> Get(const std::string& name) const;
};
ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::set<std::string>& known);

// The options every service command takes: --config PATH, --endpoint URL
// (which overrides QUENMARK_ENDPOINT) and --api-key KEY or --api-key-file
// PATH (either overrides ApiKey and QUENMARK_API_KEY, and selects the REST
// service). A key on the command line is visible to every local user in the
// process list; a file ("-": standard input) is not.
inline const std::set<std::string> kServiceOptions = {"--config", "--endpoint", "--api-key",
                                                      "--api-key-file"};
ServiceSettings ApplyServiceOptions(const ParsedOptions& options,
                                    const std::filesystem::path& exeDir);

// The key in the first line of the file ("-": standard input), trimmed; none
// when it cannot be read or is empty.
std::optional<std::string> ReadApiKeyFile(const std::string& path);

// A --config or --api-key-file that names no file, or both --api-key and
// --api-key-file. A --config that names no file: the user meant a file, and silently using
// none would log in anonymously.
std::optional<std::string> ConfigProblem(const ParsedOptions& options);

// The path made absolute, for messages.
std::string AbsolutePath(const std::string& path);

// "quenmark-cli: no answer from HOST: REASON" (or "HOST: REASON" for a refusal)
std::string FailureLine(const CallFailure& failure);

} // namespace quenmark::cli
