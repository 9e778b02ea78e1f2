/*
 * Settles where the service settings and the two secrets, API key and password, are read from and
 * saved to. Reading starts from config.ini and asks the store only for what the file leaves empty;
 * saving offers both secrets to the store first and falls back to the file for the pair. Since the
 * file wins on reading, a save has to clear the secrets' lines there once the store holds them.
 */
#include "workflow/SavedSettings.h"

#include "workflow/Download.h"

#include "platform/IniFile.h"
#include "platform/TextRules.h"
#include "workflow/Search.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace quenmark {

namespace {

std::string Name(std::string_view name) {
    return std::string(name);
}

} // namespace

ServiceSettings ReadServiceSettings(const TIniFile& ini, SecretStore* store) {
    ServiceSettings settings = ReadServiceSettings(ini);
    // Being set is enough: an empty QUENMARK_API_KEY also keeps out the store's key and the
    // default one.
    const bool keyFromEnvironment = std::getenv("QUENMARK_API_KEY") != nullptr;
    if (!keyFromEnvironment && settings.apiKey.empty()) {
        // A stored key of nothing but blanks is trimmed to "" and so still gives way to the
        // default key.
        if (store != nullptr)
            settings.apiKey = Trimmed(store->Read(Name(kApiKeySecret)).value_or(""));
        if (settings.apiKey.empty())
            settings.apiKey = QUENMARK_DEFAULT_API_KEY;
    }
    // Unlike the key, the password is taken untrimmed, since blanks may belong to it.
    if (store != nullptr && settings.password.empty() && !settings.username.empty())
        settings.password = store->Read(Name(kPasswordSecret)).value_or("");
    return settings;
}

std::filesystem::path SettingsFile(const std::filesystem::path& configFolder) {
    // With an error code, a folder that cannot be examined counts as having no config.ini instead
    // of raising.
    std::error_code ec;
    if (std::filesystem::is_regular_file(configFolder / "config.ini", ec))
        return configFolder / "config.ini";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        return std::filesystem::path(xdg) / "quenmark" / "config.ini";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return std::filesystem::path(home) / ".config" / "quenmark" / "config.ini";
    return configFolder / "config.ini";
}

SecretsPlace SaveServiceSettings(const std::filesystem::path& file, const SettingsChange& change,
                                 SecretStore* store) {
    const std::string apiKey = Trimmed(change.apiKey);
    const struct {
        std::string_view name;
        const std::string& value;
    } secrets[] = {{kApiKeySecret, apiKey}, {kPasswordSecret, change.password}};

    // The first refusal ends the loop and sends both secrets to the file: if the key is taken but
    // the password refused, inStore ends false for the pair.
    bool inStore = store != nullptr;
    for (const auto& secret : secrets) {
        if (!inStore)
            break;
        inStore = secret.value.empty() ? store->Remove(Name(secret.name))
                                       : store->Write(Name(secret.name), secret.value);
    }
    // User name and languages are written only when they change, so a key
    // saved alone does not copy the defaults into the file.
    const TIniFile current(file);
    std::vector<ProfileChange> changes;
    if (change.username != current.ReadString("config", "Username", ""))
        changes.push_back(
            {"Username", change.username.empty() ? std::nullopt : std::optional(change.username)});
    if (change.languages != current.ReadString("config", "Languages", kDefaultLanguagesText))
        changes.push_back({"Languages", change.languages});
    // Both sides pass through DownloadFormat, so two spellings it maps to one format count as no
    // change.
    if (change.subFormat && DownloadFormat(*change.subFormat) !=
                                DownloadFormat(current.ReadString("config", "SubFormat", "srt")))
        changes.push_back({"SubFormat", DownloadFormat(*change.subFormat)});
    for (const auto& secret : secrets) {
        const bool inFile = !inStore && !secret.value.empty();
        changes.push_back({Name(secret.name), inFile ? std::optional(secret.value) : std::nullopt});
    }
    // With the secrets in the keyring the file keeps the mode it had.
    WriteProfileStrings(file, "config", changes, !inStore);
    return inStore ? SecretsPlace::Keyring : SecretsPlace::ConfigFile;
}

} // namespace quenmark
