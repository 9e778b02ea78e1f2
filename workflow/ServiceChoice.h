#pragma once

#include "service/SubtitleService.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quenmark {

class TIniFile;

// What the window and the terminal read from config.ini (and the
// environment) to reach the service.
struct ServiceSettings {
    std::string username;
    std::string password;
    std::string languages; // the Languages value, comma text
    std::string endpoint;  // "" for QUENMARK_ENDPOINT or the built-in address
    // The REST service's consumer key: ApiKey in config.ini, or
    // QUENMARK_API_KEY (set and empty means none). A secret: never logged
    // or shown.
    std::string apiKey;
    // The subtitle format downloads ask for (SubFormat, see DownloadFormat).
    std::string subFormat = "srt";
};
ServiceSettings ReadServiceSettings(const TIniFile& ini);

// A service and, when its sessions can outlive the process, what keeps them
// (the service's own; null for a service that keeps none).
struct MadeService {
    std::unique_ptr<SubtitleService> service;
    SessionKeeping* keeping = nullptr;
};

// With an API key the REST service, else the XML-RPC one. QUENMARK_ENDPOINT
// (or `endpoint`) overrides the address of whichever is used.
MadeService MakeService(const ServiceSettings& settings);

// Where config.ini and result.xsl are read from: the executable's folder
// when it holds a config.ini or result.xsl (portable installs), else
// $XDG_CONFIG_HOME/quenmark (~/.config/quenmark) when that folder exists,
// else the executable's folder.
std::filesystem::path ConfigFolder(const std::filesystem::path& exeDir);

} // namespace quenmark
