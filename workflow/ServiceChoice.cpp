#include "workflow/ServiceChoice.h"

#include "api/XmlRpcService.h"
#include "platform/IniFile.h"
#include "workflow/Search.h"

#include <cstdlib>
#include <system_error>

namespace quenmark {

ServiceSettings ReadServiceSettings(const TIniFile& ini) {
    ServiceSettings settings;
    settings.username = ini.ReadString("config", "Username", "");
    settings.password = ini.ReadString("config", "Password", "");
    settings.languages = ini.ReadString("config", "Languages", std::string(kDefaultLanguagesText));
    return settings;
}

std::unique_ptr<SubtitleService> MakeSubtitleService(const ServiceSettings& settings) {
    return std::make_unique<XmlRpcService>(settings.endpoint);
}

std::filesystem::path ConfigFolder(const std::filesystem::path& exeDir) {
    std::error_code ec;
    if (std::filesystem::exists(exeDir / "config.ini", ec) ||
        std::filesystem::exists(exeDir / "result.xsl", ec))
        return exeDir;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        base = std::filesystem::path(home) / ".config";
    if (!base.empty() && std::filesystem::is_directory(base / "quenmark", ec))
        return base / "quenmark";
    return exeDir;
}

} // namespace quenmark
