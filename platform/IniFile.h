#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// Longest value a profile read returns; longer values are cut.
inline constexpr std::size_t kMaxProfileValue = 2047;

// Looks a key up in INI text by the profile-string rules: names match in any
// letter case, the value is what follows the first "=" without surrounding
// blanks, and one pair of matching surrounding quotes is removed.
// Returns nothing when the section or key is absent.
std::optional<std::string> FindProfileString(std::string_view iniText, std::string_view section,
                                             std::string_view key);

// Reads a profile value as a Boolean: an integer (see TryStrToInt) that is
// zero gives false, any other integer true, anything else the default.
bool ProfileValueAsBool(std::string_view value, bool defaultValue);

// One key's new value for SetProfileStrings; nullopt removes the key.
struct ProfileChange {
    std::string key;
    std::optional<std::string> value;
};

// INI text with the keys of one section set or removed, everything else
// kept byte for byte: other sections, comments, blank lines, the order of
// the lines and their line ends. A key is changed where the profile reader
// finds it (the first section of that name); a new key goes at the end of
// that section, a missing section at the end of the text.
std::string SetProfileStrings(std::string_view iniText, std::string_view section,
                              const std::vector<ProfileChange>& changes);

// Applies the changes to the file (created with its folder when absent),
// through a new file renamed over the old, so a failed write loses nothing.
// `privateFile`: the file gets mode 0600 (it holds a secret). Raises
// QuenmarkError when the file cannot be written.
void WriteProfileStrings(const std::filesystem::path& fileName, std::string_view section,
                         const std::vector<ProfileChange>& changes, bool privateFile);

// Read-only view of one INI file; the file is read afresh at every call and
// need not exist. Writing goes through WriteProfileStrings.
class TIniFile {
public:
    explicit TIniFile(std::filesystem::path fileName);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    const std::filesystem::path& FileName() const { return fileName_; }

private:
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    std::filesystem::path fileName_;
};

} // namespace quenmark
