/*
 * Checks how service settings are read from and saved to an ini file and a secret store, with a
 * map in memory in place of the desktop's keyring. The tests that handle secrets first clear the
 * QUENMARK_API_KEY environment variable, because a value left in it would decide the key before
 * the file or the store is looked at. Saved files are compared as whole texts, so the order of
 * lines and the kept comment count too. Environment variables belong to the whole process, which
 * is why the tests unset the ones they have set.
 */
#include "workflow/SavedSettings.h"

#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace quenmark {
namespace {

namespace fs = std::filesystem;

// A keyring in memory; `answers` false plays a desktop with none running.
class MemoryStore final : public SecretStore {
public:
    explicit MemoryStore(bool answers) : answers_(answers) {}
    std::optional<std::string> Read(const std::string& name) override {
        // Counts the asking, not the finding: it goes up even when the store does not answer.
        ++reads;
        const auto it = entries.find(name);
        // A silent store and an unknown name look the same to the caller. The explicit
        // std::optional gives the conditional a type that nullopt can convert to.
        return answers_ && it != entries.end() ? std::optional(it->second) : std::nullopt;
    }
    bool Write(const std::string& name, const std::string& value) override {
        if (answers_)
            entries[name] = value;
        return answers_;
    }
    bool Remove(const std::string& name) override {
        // The result says whether a store answered, not whether an entry went away: removing an
        // absent name still gives true.
        if (answers_)
            entries.erase(name);
        return answers_;
    }
    std::map<std::string, std::string> entries;
    int reads = 0;

private:
    bool answers_;
};

using test::ReadFile;

TEST(SavedSettings, ConfigIniFirstThenTheKeyring) {
    ::unsetenv("QUENMARK_API_KEY");
    test::TempDir dir;
    MemoryStore store(true);
    // The blanks around the key must be gone from the settings, so a key from the keyring is
    // trimmed on reading.
    store.entries = {{"ApiKey", " ring-key "}, {"Password", "ring-pw"}};
    // An empty ApiKey= line counts as no key, so the second row falls through to the keyring just
    // as a missing line does in the third.
    const struct {
        const char* ini;
        const char* apiKey;
        const char* password;
    } cases[] = {
        {"[config]\nApiKey=file-key\nUsername=bob\nPassword=file-pw\n", "file-key", "file-pw"},
        {"[config]\nApiKey=\nUsername=bob\n", "ring-key", "ring-pw"},
        // No user name: no password is looked up.
        {"[config]\n", "ring-key", ""},
    };
    for (const auto& c : cases) {
        dir.Write("config.ini", c.ini);
        const ServiceSettings settings =
            ReadServiceSettings(TIniFile(dir.Path() / "config.ini"), &store);
        EXPECT_EQ(settings.apiKey, c.apiKey) << c.ini;
        EXPECT_EQ(settings.password, c.password) << c.ini;
    }
    // The environment's key wins, even an empty one, and nobody asks the keyring.
    ::setenv("QUENMARK_API_KEY", "", 1);
    // The loop above has already raised the count. The file left by its last row has no user name,
    // so no password lookup can raise it again either.
    store.reads = 0;
    EXPECT_EQ(ReadServiceSettings(TIniFile(dir.Path() / "config.ini"), &store).apiKey, "");
    EXPECT_EQ(store.reads, 0);
    ::unsetenv("QUENMARK_API_KEY");
}

TEST(SavedSettings, SecretsGoToTheKeyringWhenOneAnswersElseIntoAPrivateFile) {
    ::unsetenv("QUENMARK_API_KEY");
    test::TempDir dir;
    const fs::path file =
        dir.Write("config.ini", "; kept\n[config]\nPassword=old\nLanguages=eng\n");
    // Group and others may read the file at the start, so the owner-only check further down passes
    // only if saving narrowed the permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const SettingsChange change{" key ", "bob", "pw", "eng", std::nullopt};

    MemoryStore keyring(true);
    EXPECT_EQ(SaveServiceSettings(file, change, &keyring), SecretsPlace::Keyring);
    // The old Password line has left the file because the keyring now holds the secret; the
    // comment and the other setting stay in place and the new name is appended.
    EXPECT_EQ(ReadFile(file), "; kept\n[config]\nLanguages=eng\nUsername=bob\n");
    EXPECT_EQ(keyring.entries,
              (std::map<std::string, std::string>{{"ApiKey", "key"}, {"Password", "pw"}}));
    const ServiceSettings read = ReadServiceSettings(TIniFile(file), &keyring);
    EXPECT_EQ(read.apiKey, "key");
    EXPECT_EQ(read.password, "pw");

    MemoryStore none(false);
    EXPECT_EQ(SaveServiceSettings(file, change, &none), SecretsPlace::ConfigFile);
    // With a store that does not answer, the same change puts both secrets into the file, the key
    // already trimmed from " key " to "key".
    EXPECT_EQ(ReadFile(file),
              "; kept\n[config]\nLanguages=eng\nUsername=bob\nApiKey=key\nPassword=pw\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A null store is allowed and ends the same way as one that does not answer.
    EXPECT_EQ(SaveServiceSettings(file, change, nullptr), SecretsPlace::ConfigFile);

    // Emptied secrets leave both places.
    EXPECT_EQ(SaveServiceSettings(file, {"", "", "", "eng", std::nullopt}, &keyring),
              SecretsPlace::Keyring);
    // Both places held secrets before this save: the keyring from the first one, the file from the
    // two after it.
    EXPECT_TRUE(keyring.entries.empty());
    EXPECT_EQ(ReadFile(file), "; kept\n[config]\nLanguages=eng\n");
}

// The subtitle format is written only when it differs from what the file
// says, in the form downloads ask for.
TEST(SavedSettings, TheSubtitleFormatIsWrittenWhenItChanges) {
    ::unsetenv("QUENMARK_API_KEY");
    test::TempDir dir;
    const fs::path file = dir.Write("config.ini", "[config]\nLanguages=eng\n");
    MemoryStore keyring(true);
    // Each call saves over the file the previous call left, so the checks below depend on their
    // order.
    const auto save = [&](std::optional<std::string> format) {
        SaveServiceSettings(file, {"", "", "", "eng", std::move(format)}, &keyring);
        return ReadFile(file);
    };
    EXPECT_EQ(save("srt"), "[config]\nLanguages=eng\n"); // the default already
    // The short name vtt is stored as webvtt, so asking for webvtt next finds nothing to change,
    // and nullopt leaves the line alone.
    EXPECT_EQ(save("vtt"), "[config]\nLanguages=eng\nSubFormat=webvtt\n");
    EXPECT_EQ(save("webvtt"), "[config]\nLanguages=eng\nSubFormat=webvtt\n");
    EXPECT_EQ(save(std::nullopt), "[config]\nLanguages=eng\nSubFormat=webvtt\n");
    EXPECT_EQ(save("dfxp"), "[config]\nLanguages=eng\nSubFormat=dfxp\n");
    EXPECT_EQ(ReadServiceSettings(TIniFile(file), &keyring).subFormat, "dfxp");
}

TEST(SavedSettings, AnInstalledProgramSavesIntoTheUsersConfigFolder) {
    test::TempDir dir;
    const fs::path exe = dir.Path() / "bin";
    fs::create_directories(exe);
    ::setenv("XDG_CONFIG_HOME", (dir.Path() / "xdg").c_str(), 1);
    // No config.ini lies beside the program yet, so the path in the user's folder is given
    // although that file does not exist either.
    EXPECT_EQ(SettingsFile(exe), dir.Path() / "xdg/quenmark/config.ini");
    // An empty file is enough: its presence decides, not its content.
    dir.Write("bin/config.ini", "");
    EXPECT_EQ(SettingsFile(exe), exe / "config.ini");
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace quenmark
