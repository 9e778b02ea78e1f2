#include "cli/CliOptions.h"

#include "cli/CliCommands.h"
#include "platform/FileChecks.h"
#include "platform/IniFile.h"
#include "platform/TextRules.h"
#include "workflow/SavedSettings.h"

#ifdef QUENMARK_HAVE_KEYRING
#include "keyring/Keyring.h"
#endif

#include <cstdlib>
#include <system_error>

namespace quenmark::cli {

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
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (known.count(name) == 0) {
            parsed.error = "unknown option '" + name + "'";
            return parsed;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                parsed.error = "option " + name + " needs a value";
                return parsed;
            }
            value = args[++i];
        }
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
    settings.endpoint = options.Get("--endpoint").value_or("");
    if (const auto key = options.Get("--api-key"))
        settings.apiKey = Trimmed(*key);
    return settings;
}

std::optional<std::string> ConfigProblem(const ParsedOptions& options) {
    const auto config = options.Get("--config");
    if (!config || FileExists(*config))
        return std::nullopt;
    return "--config names no file: " + AbsolutePath(*config);
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

std::string FailureLine(const CallFailure& failure) {
    return "quenmark-cli: " + failure.Line();
}

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

} // namespace quenmark::cli
