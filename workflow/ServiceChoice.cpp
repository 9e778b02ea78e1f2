#include "workflow/ServiceChoice.h"

#include "api/XmlRpcService.h"
#include "platform/IniFile.h"
#include "platform/TextRules.h"
#include "platform/Version.h"
#include "rest/RestService.h"
#include "workflow/Download.h"
#include "workflow/Search.h"

#include <cstdlib>
#include <system_error>

namespace quenmark {

ServiceSettings ReadServiceSettings(const TIniFile& ini) {
    ServiceSettings settings;
    settings.username = ini.ReadString("config", "Username", "");
    settings.password = ini.ReadString("config", "Password", "");
    settings.languages = ini.ReadString("config", "Languages", std::string(kDefaultLanguagesText));
    settings.apiKey = Trimmed(ini.ReadString("config", "ApiKey", ""));
    settings.subFormat = DownloadFormat(ini.ReadString("config", "SubFormat", "srt"));
    // The test is for presence, not content: a variable set to "" still replaces the file's key,
    // which leads to the XML-RPC service.
    if (const char* key = std::getenv("QUENMARK_API_KEY"))
        settings.apiKey = Trimmed(key);
    return settings;
}

MadeService MakeService(const ServiceSettings& settings) {
    if (settings.apiKey.empty())
        return {std::make_unique<XmlRpcService>(settings.endpoint), nullptr};
    RestServiceOptions options;
    options.apiKey = settings.apiKey;
    options.userAgent = std::string("Quenmark v") + kVersion;
    options.subFormat = DownloadFormat(settings.subFormat);
    options.endpoint = settings.endpoint;
    if (options.endpoint.empty()) {
        // QUENMARK_REST_ENDPOINT names this face alone, for a service that
        // offers both faces at different addresses.
        const char* overridden = std::getenv("QUENMARK_REST_ENDPOINT");
        if (overridden == nullptr || *overridden == '\0')
            overridden = std::getenv("QUENMARK_ENDPOINT");
        options.endpoint =
            overridden != nullptr && *overridden != '\0' ? overridden : QUENMARK_REST_ENDPOINT;
    }
    auto rest = std::make_unique<RestService>(std::move(options));
    SessionKeeping* keeping = rest.get();
    return {std::move(rest), keeping};
}

std::filesystem::path ConfigFolder(const std::filesystem::path& exeDir) {
    // With an error code the file checks do not throw on a folder that cannot be read; they return
    // false and the search moves on.
    std::error_code ec;
    if (std::filesystem::exists(exeDir / "config.ini", ec) ||
        std::filesystem::exists(exeDir / "result.xsl", ec))
        return exeDir;
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME is tried. An absolute
    // one settles the base: if it holds no quenmark folder, ~/.config is not tried as well.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        base = std::filesystem::path(home) / ".config";
    if (!base.empty() && std::filesystem::is_directory(base / "quenmark", ec))
        return base / "quenmark";
    return exeDir;
}

} // namespace quenmark
