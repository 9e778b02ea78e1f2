#include "keyring/Keyring.h"

#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace quenmark {
namespace {

// A desktop without a keyring (no session bus, as in CI): every call fails
// at once, and the settings fall back to a private config.ini.
class NoKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenmark-test-bus", 1);
        ::unsetenv("QUENMARK_API_KEY");
    }
};

TEST_F(NoKeyring, EveryCallFailsAndSaysWhy) {
    Keyring keyring(std::chrono::seconds(20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(keyring.Write("ApiKey", "k"));
    EXPECT_FALSE(keyring.LastError().empty());
    EXPECT_EQ(keyring.Read("ApiKey"), std::nullopt);
    EXPECT_FALSE(keyring.Remove("ApiKey"));
    // Not the time limit: nobody answering is known at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(NoKeyring, SavedSettingsLandInAPrivateConfigIni) {
    test::TempDir dir;
    const auto file = dir.Path() / "config.ini";
    Keyring keyring;
    EXPECT_EQ(SaveServiceSettings(file, {"key", "bob", "pw", "eng", std::nullopt}, &keyring),
              SecretsPlace::ConfigFile);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const ServiceSettings read = ReadServiceSettings(TIniFile(file), &keyring);
    EXPECT_EQ(read.apiKey, "key");
    EXPECT_EQ(read.password, "pw");
}

} // namespace
} // namespace quenmark
