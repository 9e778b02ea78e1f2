/*
 * Covers the ini rules at two levels: functions that look up or change keys in a text held in
 * memory, and the file class and writer built on the same rules. Lookups ignore letter case and
 * use the first section and the first key that match. Writing must leave unrelated lines alone and
 * store values so that a later lookup returns them exactly. At file level the tests add defaults
 * for what is missing and the permissions of a file that holds a secret.
 */
#include "platform/IniFile.h"

#include "platform/Errors.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

struct LookupCase {
    const char* ini;
    const char* section;
    const char* key;
    // No value means the key was not found, which differs from a key that is present but empty.
    std::optional<std::string> expected;
};

TEST(ProfileString, LookupRules) {
    // Blanks around key and value go, then one pair of equal quotes. A lone quote or a mismatched
    // pair stays part of the value, and only the first equals sign splits the line, so
    // Password=a=b gives a=b. A byte-order mark must not hide the first section header.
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
    // With true as the default, a false result can only come from a number that reads as zero, in
    // decimal or hex. Words such as "false" and "no" are not numbers and take the default.
    // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits.
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"0x0", false}, {"$0", false},        {"-0", false},   {"x0", false},
        {"1", true},  {"-1", true},   {"2", true},          {"false", true}, {"no", true},
        {"", true},   {"on", true},   {"4294967296", true},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ProfileValueAsBool(value, true), expected) << "value: " << value;
    // The same kind of text with the other default, showing that the default decides and not the
    // word.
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
    // The key is there with an empty value, so the default must not replace it; Password, which is
    // absent, does get it.
    EXPECT_EQ(ini.ReadString("config", "Username", "dflt"), "");
    EXPECT_EQ(ini.ReadString("config", "Password", "dflt"), "dflt");

    // A folder of that name is no file.
    std::filesystem::create_directory(dir.Path() / "sub.ini");
    EXPECT_EQ(TIniFile(dir.Path() / "sub.ini").ReadString("config", "x", "d"), "d");
}

struct WriteCase {
    const char* ini;
    // Applied together to one section; a change without a value removes the key.
    std::vector<ProfileChange> changes;
    const char* expected;
};

TEST(ProfileString, WritingKeepsEveryOtherLine) {
    // The reader strips one pair of quotes, so a value that has its own gets a second pair: "q" is
    // stored as ""q"" and read back as "q". New lines take the line ending the text already uses.
    const WriteCase cases[] = {
        // Changed in place, the key's spelling and the comments kept.
        {"; mine\n[Config]\napikey = old\nLanguages=eng\n",
         {{"ApiKey", "new"}},
         "; mine\n[Config]\nApiKey=new\nLanguages=eng\n"},
        // A new key at the end of its section, before the blank line.
        {"[config]\r\nLanguages=eng\r\n\r\n[other]\r\nx=1\r\n",
         {{"ApiKey", "k"}},
         "[config]\r\nLanguages=eng\r\nApiKey=k\r\n\r\n[other]\r\nx=1\r\n"},
        // No section yet; a last line without its line end gets one.
        {"[other]\nx=1", {{"ApiKey", "k"}}, "[other]\nx=1\n[config]\nApiKey=k\n"},
        {"", {{"Username", "bob"}, {"Password", "p w"}}, "[config]\nUsername=bob\nPassword=p w\n"},
        // Removed, with a later line of the same key that would show then.
        {"[config]\nPassword=a\nLanguages=eng\nPassword=b\n[x]\nPassword=c\n",
         {{"Password", std::nullopt}},
         "[config]\nLanguages=eng\n[x]\nPassword=c\n"},
        // Values the reader would change are quoted so they come back as given.
        {"[config]\n",
         {{"Password", " pad "}, {"ApiKey", "\"q\""}},
         "[config]\nPassword=\" pad \"\nApiKey=\"\"q\"\"\n"},
        {"\xEF\xBB\xBF[config]\nA=1\n", {{"A", "2"}}, "\xEF\xBB\xBF[config]\nA=2\n"},
        // Only the first section of the name counts, as for reading.
        {"[config]\nA=1\n[config]\nB=2\n", {{"B", "3"}}, "[config]\nA=1\nB=3\n[config]\nB=2\n"},
    };
    for (const auto& c : cases) {
        const std::string written = SetProfileStrings(c.ini, "config", c.changes);
        EXPECT_EQ(written, c.expected) << "ini: " << c.ini;
        // Reads each change back through the lookup, which also proves that a removed key is
        // really gone and not shown by a later duplicate.
        for (const auto& change : c.changes)
            EXPECT_EQ(FindProfileString(written, "config", change.key), change.value) << written;
    }
    // A line break inside a value would start a new line in the file, so it is refused.
    EXPECT_THROW(SetProfileStrings("", "config", {{"Password", "a\nb"}}), QuenmarkError);
}

TEST(IniFile, WritingASecretMakesTheFilePrivate) {
    test::TempDir dir;
    // The folder "sub" does not exist yet; the write has to create it.
    const auto file = dir.Path() / "sub" / "config.ini";
    WriteProfileStrings(file, "config", {{"Languages", "eng"}}, false);
    EXPECT_EQ(TIniFile(file).ReadString("config", "Languages", ""), "eng");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // The same file again, now with a secret: the earlier, wider permissions must be narrowed
    // while the existing key survives.
    WriteProfileStrings(file, "config", {{"ApiKey", "k"}}, true);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(TIniFile(file).ReadString("config", "Languages", ""), "eng");
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
    // A folder that cannot take the file says so and leaves nothing.
    EXPECT_THROW(WriteProfileStrings(file / "x.ini", "config", {{"A", "1"}}, true), QuenmarkError);
}

} // namespace
} // namespace quenmark
