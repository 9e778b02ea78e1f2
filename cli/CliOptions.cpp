/*
 * Turns a command's arguments into named values, and those values into the settings the command
 * talks to the service with. The functions build on one another: ParseOptions comes first,
 * ConfigProblem then looks for mistakes that can be told before any work starts, and
 * ApplyServiceOptions lays the remaining values over what the config file and keyring give.
 * Standard input can supply the key only once, so the check leaves it unread for the last step.
 */
#include "cli/CliOptions.h"

#include "cli/CliCommands.h"
#include "cli/TerminalText.h"
#include "platform/Errors.h"
#include "platform/FileChecks.h"
#include "platform/IniFile.h"
#include "platform/TextRules.h"
#include "workflow/SavedSettings.h"

#ifdef QUENMARK_HAVE_KEYRING
#include "keyring/Keyring.h"
#endif

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace quenmark::cli {

// Tells an option that was not given (none) from one given empty: `--lang=` yields "", and callers
// treat the two differently.
std::optional<std::string> ParsedOptions::Get(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::set<std::string>& known) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the first '=' splits, so `--api-key=a=b` gives the name `--api-key` and the value
        // `a=b`.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (!known.contains(name)) {
            parsed.error = "unknown option '" + name + "'";
            return parsed;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                parsed.error = "option " + name + " needs a value";
                return parsed;
            }
            // The next argument is the value whatever it looks like, even when it starts with
            // "--"; stepping `i` here keeps it from being read as an option.
            value = args[++i];
        }
        // emplace leaves an existing entry alone and reports false, which is how a repeat is
        // noticed. Values read before an error stay in the result, so `error` has to be checked
        // first.
        if (!parsed.values.emplace(name, *value).second) {
            parsed.error = "option " + name + " given twice";
            return parsed;
        }
    }
    return parsed;
}

ServiceSettings ApplyServiceOptions(const ParsedOptions& options,
                                    const std::filesystem::path& exeDir) {
    // The window's places: config.ini beside the program or in the user's
    // config folder, the secrets it leaves out in the keyring.
    const TIniFile ini(
        options.Get("--config").value_or((ConfigFolder(exeDir) / "config.ini").string()));
#ifdef QUENMARK_HAVE_KEYRING
    Keyring keyring;
    ServiceSettings settings = ReadServiceSettings(ini, &keyring);
#else
    ServiceSettings settings = ReadServiceSettings(ini, nullptr);
#endif
    // Without --endpoint this is set to empty, whatever the settings read above held.
    settings.endpoint = options.Get("--endpoint").value_or("");
    if (const auto key = options.Get("--api-key"))
        settings.apiKey = Trimmed(*key);
    if (const auto file = options.Get("--api-key-file")) {
        const auto fileKey = ReadApiKeyFile(*file);
        // An empty standard input is first noticed here, because ConfigProblem does not read it.
        if (!fileKey)
            throw QuenmarkError("--api-key-file " + *file + " holds no key");
        settings.apiKey = *fileKey;
    }
    return settings;
}

std::optional<std::string> ReadApiKeyFile(const std::string& path) {
    // A key is a few dozen characters; a cap keeps a wrong file (a movie, a
    // device, an endless pipe) from being read whole.
    constexpr std::size_t kMaxKeyFile = 4096;
    std::string text;
    if (path == "-") {
        for (char c = 0; text.size() < kMaxKeyFile && std::cin.get(c) && c != '\n';)
            text += c;
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        // Reads at most the cap, then shrinks to what arrived: a 40-byte file fails the full read,
        // but gcount still says 40.
        text.resize(kMaxKeyFile);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        text = text.substr(0, text.find('\n'));
    }
    const std::string key = Trimmed(text);
    if (key.empty())
        return std::nullopt;
    return key;
}

std::optional<std::string> ConfigProblem(const ParsedOptions& options) {
    if (options.Get("--api-key") && options.Get("--api-key-file"))
        return "give --api-key or --api-key-file, not both";
    // "-" is skipped because reading it here would use up the line that ApplyServiceOptions needs.
    // A named file is simply read twice.
    if (const auto file = options.Get("--api-key-file"); file && *file != "-") {
        if (!FileExists(*file))
            return "--api-key-file names no file: " + AbsolutePath(*file);
        if (!ReadApiKeyFile(*file))
            return "--api-key-file holds no key: " + AbsolutePath(*file);
    }
    const auto config = options.Get("--config");
    if (!config || FileExists(*config))
        return std::nullopt;
    return "--config names no file: " + AbsolutePath(*config);
}

// Works on the text of the path, so it also serves for files that do not exist: `x/../key` in
// `/home` becomes `/home/key`. If the current folder cannot be told, the path is returned as
// given.
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

std::string FailureLine(const CallFailure& failure) {
    return "quenmark-cli: " + TerminalText(failure.Line());
}

// Falls back to the current folder when the link cannot be read; the error code overloads keep
// both lookups from throwing a filesystem error.
std::filesystem::path ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

} // namespace quenmark::cli
