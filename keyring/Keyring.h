#pragma once

#include "workflow/SavedSettings.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quenmark {

// The desktop's keyring (the Secret Service or KWallet, through QtKeychain)
// as the settings' SecretStore. Each call waits for the keyring's answer in
// a local event loop, bounded by `timeout` (the keyring may ask the user to
// unlock it). With no keyring running every call fails at once and the
// settings stay in config.ini. Without a Qt application one is made for
// the call (the terminal program has none).
class Keyring final : public SecretStore {
public:
    explicit Keyring(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    std::optional<std::string> Read(const std::string& name) override;
    bool Write(const std::string& name, const std::string& value) override;
    bool Remove(const std::string& name) override;

    // The reason of the last failed call ("" when it worked), for a line
    // that tells the user where the secret went.
    const std::string& LastError() const { return lastError_; }

private:
    std::chrono::milliseconds timeout_;
    std::string lastError_;
};

// The keyring service name the entries are filed under.
inline constexpr const char* kKeyringService = "quenmark";

} // namespace quenmark
