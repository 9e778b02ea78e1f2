#pragma once

#include "workflow/ServiceChoice.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

class TIniFile;

// A place for secrets outside config.ini: the desktop's keyring. The core
// only names what it needs; the window and the terminal bring the keyring.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // nullopt when the store holds no such entry or nobody answers.
    virtual std::optional<std::string> Read(const std::string& name) = 0;
    // False when no store took it: the caller keeps the secret elsewhere.
    virtual bool Write(const std::string& name, const std::string& value) = 0;
    virtual bool Remove(const std::string& name) = 0;
};

// The store's entry names.
inline constexpr std::string_view kApiKeySecret = "ApiKey";
inline constexpr std::string_view kPasswordSecret = "Password";

// The settings as ReadServiceSettings(ini) gives them, with what config.ini
// leaves empty taken from the store: the API key (unless QUENMARK_API_KEY
// is set), and the password when a user name is set. Without any key, the
// build's default API key (empty unless a packager named one). `store` may
// be null.
ServiceSettings ReadServiceSettings(const TIniFile& ini, SecretStore* store);

// The file the settings window saves to: the config.ini of the folder the
// settings were read from when there is one, else the user's own
// ($XDG_CONFIG_HOME/quenmark/config.ini or ~/.config/quenmark/config.ini),
// so an installed program never writes beside itself.
std::filesystem::path SettingsFile(const std::filesystem::path& configFolder);

struct SettingsChange {
    std::string apiKey;
    std::string username;
    std::string password;
    std::string languages; // comma text
    // The format downloads ask the REST service for (SubFormat); nullopt
    // leaves config.ini's line as it is.
    std::optional<std::string> subFormat;
};

enum class SecretsPlace { Keyring, ConfigFile };

// Saves the settings: user name and languages into config.ini (when they
// differ from what it holds), the key and
// the password into the store when it takes them (their config.ini lines
// are removed then), else into config.ini, which is made private (0600).
// An empty secret is removed from both. Every other line of config.ini is
// kept. Raises QuenmarkError when config.ini cannot be written.
SecretsPlace SaveServiceSettings(const std::filesystem::path& file, const SettingsChange& change,
                                 SecretStore* store);

} // namespace quenmark
