#include "platform/IniFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

struct LookupCase {
    const char* ini;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

TEST(ProfileString, LookupRules) {
    const LookupCase cases[] = {
        {"[config]\nLanguages=eng\n", "config", "Languages", "eng"},
        {"[CONFIG]\r\nusername = bob \r\n", "config", "Username", "bob"},
        {"[config]\nLanguages = \"eng,ger\"\n", "config", "Languages", "eng,ger"},
        {"[config]\nLanguages='eng'\n", "config", "Languages", "eng"},
        {"[config]\nLanguages=\"eng'\n", "config", "Languages", "\"eng'"},
        {"[config]\nLanguages=\"\n", "config", "Languages", "\""},
        {"[config]\nLanguages=\"\"\n", "config", "Languages", ""},
        {"[config]\nLanguages=\n", "config", "Languages", ""},
        {"[config]\nPassword=a=b\n", "config", "Password", "a=b"},
        {"[config]\n\tkey\t=\tv\t\n", "config", "KEY", "v"},
        {"[other]\nLanguages=eng\n", "config", "Languages", std::nullopt},
        {"[config]\nLanguage=eng\n", "config", "Languages", std::nullopt},
        {"Languages=eng\n[config]\n", "config", "Languages", std::nullopt},
        {"[config]\n[next]\nLanguages=eng\n", "config", "Languages", std::nullopt},
        {"[config]\nLanguages=eng\nLanguages=ger\n", "config", "Languages", "eng"},
        {"\xEF\xBB\xBF[config]\nLanguages=eng", "config", "Languages", "eng"},
        {"", "config", "Languages", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindProfileString(c.ini, c.section, c.key), c.expected) << "ini: " << c.ini;
}

TEST(ProfileString, LongValuesAreCut) {
    const std::string ini = "[config]\nLanguages=" + std::string(3000, 'a') + "\n";
    EXPECT_EQ(FindProfileString(ini, "config", "Languages"), std::string(kMaxProfileValue, 'a'));
}

TEST(ProfileString, BooleanReading) {
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"0x0", false}, {"$0", false}, {"-0", false}, {"x0", false},
        {"1", true},  {"-1", true},   {"2", true},   {"false", true}, {"no", true},
        {"", true},   {"on", true},   {"4294967296", true},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ProfileValueAsBool(value, true), expected) << "value: " << value;
    EXPECT_FALSE(ProfileValueAsBool("yes", false));
}

TEST(IniFile, ReadsFromTheFileAndFallsBackToDefaults) {
    test::TempDir dir;
    const TIniFile missing(dir.Path() / "config.ini");
    EXPECT_EQ(missing.ReadString("config", "Languages", "dflt"), "dflt");
    EXPECT_TRUE(missing.ReadBool("config", "CustomContextMenus", true));

    dir.Write("config.ini", "[Config]\nCUSTOMCONTEXTMENUS=0x0\nusername=\n");
    const TIniFile ini(dir.Path() / "config.ini");
    EXPECT_FALSE(ini.ReadBool("config", "CustomContextMenus", true));
    EXPECT_EQ(ini.ReadString("config", "Username", "dflt"), "");
    EXPECT_EQ(ini.ReadString("config", "Password", "dflt"), "dflt");

    // A folder of that name is no file.
    std::filesystem::create_directory(dir.Path() / "sub.ini");
    EXPECT_EQ(TIniFile(dir.Path() / "sub.ini").ReadString("config", "x", "d"), "d");
}

} // namespace
} // namespace quenmark
