#include "platform/IniFile.h"

#include "platform/TextRules.h"

#include <fstream>
#include <iterator>

namespace quenmark {

namespace {

// An INI file beyond this is not a configuration file; reading stops there.
constexpr std::size_t kMaxIniBytes = 1024 * 1024;

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

} // namespace

std::optional<std::string> FindProfileString(std::string_view iniText, std::string_view section,
                                             std::string_view key) {
    if (iniText.starts_with("\xEF\xBB\xBF"))
        iniText.remove_prefix(3);
    bool inSection = false;
    bool sectionSeen = false;
    while (!iniText.empty()) {
        const std::size_t eol = iniText.find('\n');
        std::string_view line = iniText.substr(0, eol);
        iniText = eol == std::string_view::npos ? std::string_view{} : iniText.substr(eol + 1);
        line = TrimSpaces(line);
        if (line.starts_with('[')) {
            // Only the first section of a name counts.
            if (inSection)
                return std::nullopt;
            const std::size_t close = line.find(']');
            const std::string_view name = TrimSpaces(line.substr(1, close == std::string_view::npos
                                                                        ? std::string_view::npos
                                                                        : close - 1));
            inSection = !sectionSeen && EqualNoCase(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !EqualNoCase(TrimSpaces(line.substr(0, eq)), key))
            continue;
        std::string_view value = TrimSpaces(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value.substr(0, kMaxProfileValue));
    }
    return std::nullopt;
}

bool ProfileValueAsBool(std::string_view value, bool defaultValue) {
    const auto number = TryStrToInt(value);
    return number ? *number != 0 : defaultValue;
}

TIniFile::TIniFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName_, ec))
        return std::nullopt;
    std::ifstream in(fileName_, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(kMaxIniBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return FindProfileString(text, section, key);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    auto value = Find(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const auto value = Find(section, key);
    return value ? ProfileValueAsBool(*value, defaultValue) : defaultValue;
}

} // namespace quenmark
