/*
 * Pins the order in which the configuration folder is chosen: the program's own folder if it holds
 * a config.ini or result.xsl, then the user's configuration folder if it exists, and otherwise the
 * program's folder again. The rows build real folders under a temporary root and point HOME and
 * XDG_CONFIG_HOME at them through a scope guard, so that the environment is put back after each
 * row.
 */
#include "workflow/ServiceChoice.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quenmark {
namespace {

// Sets an environment variable for a scope (unset when `value` is nullopt).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied into a string at once, because the pointer from `getenv` may stop being valid
        // when the variable is changed below.
        if (const char* old = std::getenv(name))
            previous_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        // A variable that was absent before is removed again and not left behind as an empty one.
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the old value a second time, perhaps after someone else had changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Holds the pointer and not the text, so the name must outlive the guard; the string literals
    // used here do.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(ConfigFolder, BesideTheProgramFirstThenTheUsersConfigFolder) {
    test::TempDir root;
    const auto exe = root.Path() / "bin";
    const auto home = root.Path() / "home";
    const auto xdg = root.Path() / "xdg";
    std::filesystem::create_directories(exe);
    const struct {
        const char* name;
        bool besideProgram; // a config.ini or result.xsl beside the program
        const char* besideFile;
        bool xdgFolder;  // $XDG_CONFIG_HOME/quenmark exists
        bool homeFolder; // ~/.config/quenmark exists
        // When this is set, ~/.config is not consulted: the fifth row has that folder but no xdg
        // one, and it expects the program's folder.
        bool xdgSet;
        std::filesystem::path expected;
    } cases[] = {
        {"portable config.ini", true, "config.ini", true, true, true, exe},
        {"portable result.xsl", true, "result.xsl", true, true, true, exe},
        {"xdg", false, nullptr, true, true, true, xdg / "quenmark"},
        {"home when xdg is unset", false, nullptr, true, true, false, home / ".config/quenmark"},
        {"home when xdg has none", false, nullptr, false, true, true, exe},
        {"nothing anywhere", false, nullptr, false, false, false, exe},
    };
    for (const auto& c : cases) {
        // Cleared first, since a config.ini left by an earlier row would decide the later ones.
        std::filesystem::remove_all(exe);
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(xdg);
        std::filesystem::create_directories(exe);
        if (c.besideProgram)
            root.Write((std::filesystem::path("bin") / c.besideFile).string(), "x");
        if (c.xdgFolder)
            std::filesystem::create_directories(xdg / "quenmark");
        if (c.homeFolder)
            std::filesystem::create_directories(home / ".config/quenmark");
        // Both guards live until the end of this round, so `ConfigFolder` sees their values and
        // the next row starts from the original environment.
        const ScopedVariable homeVar("HOME", home.string());
        const ScopedVariable xdgVar(
            "XDG_CONFIG_HOME", c.xdgSet ? std::optional<std::string>(xdg.string()) : std::nullopt);
        EXPECT_EQ(ConfigFolder(exe), c.expected) << c.name;
    }
}

} // namespace
} // namespace quenmark
