/*
 * Looks up and changes keys in INI text held as a string, and wraps that in reading and saving
 * files. A lookup loads the file afresh and scans it line by line up to the first match; a change
 * splits the text into lines, edits one section and joins them again before an atomic save. Both
 * directions must keep the same rules for headers, blanks, letter case and quotes, or a key would
 * be written where the lookup does not find it.
 */
#include "platform/IniFile.h"

#include "platform/AtomicSave.h"
#include "platform/Errors.h"
#include "platform/TextRules.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace quenmark {

namespace {

// An INI file beyond this is not a configuration file; reading stops there.
constexpr std::size_t kMaxIniBytes = 1024 * 1024;

// '\r' goes only from the back: lines are split at '\n', so a Windows line end leaves one there.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The section name of a header line ("[name]"), or nullopt for other lines.
std::optional<std::string_view> SectionName(std::string_view trimmedLine) {
    if (!trimmedLine.starts_with('['))
        return std::nullopt;
    // Text after the ']' is ignored, and a header without one runs to the line's end: "[ main ] x"
    // and "[main" both give "main".
    const std::size_t close = trimmedLine.find(']');
    return TrimSpaces(trimmedLine.substr(1, close == std::string_view::npos ? std::string_view::npos
                                                                            : close - 1));
}

// A value as written so that the reader gives it back unchanged.
std::string QuotedForIni(const std::string& value) {
    // A break would start a new line, which the reader could take for a key or header of its own.
    if (value.find_first_of("\r\n") != std::string::npos)
        throw QuenmarkError("A setting cannot hold a line break");
    const bool blankEdge = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                              value.back() == ' ' || value.back() == '\t');
    // The reader strips one pair of quotes, so a value that already has a pair gets another: "a"
    // is stored as ""a"" and comes back as "a".
    const bool quotedLook = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                            value.back() == value.front();
    return blankEdge || quotedLook ? '"' + value + '"' : value;
}

} // namespace

std::string SetProfileStrings(std::string_view iniText, std::string_view section,
                              const std::vector<ProfileChange>& changes) {
    std::string bom;
    // A mark left in front would keep a header on the first line from starting with '['.
    if (iniText.starts_with("\xEF\xBB\xBF")) {
        bom = iniText.substr(0, 3);
        iniText.remove_prefix(3);
    }
    const std::string eol = iniText.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    // Lines with their own line ends, so untouched ones are copied as they were.
    std::vector<std::string> lines;
    while (!iniText.empty()) {
        const std::size_t end = iniText.find('\n');
        const std::size_t take = end == std::string_view::npos ? iniText.size() : end + 1;
        lines.emplace_back(iniText.substr(0, take));
        iniText.remove_prefix(take);
    }
    // Without a line end here, an added line would run into the last one: "a=1" and "b=2" would
    // become "a=1b=2".
    if (!lines.empty() && !lines.back().ends_with('\n'))
        lines.back() += eol;

    // A line's text without its line end and the blanks around it.
    auto text = [](std::string_view line) {
        if (line.ends_with('\n'))
            line.remove_suffix(1);
        return TrimSpaces(line);
    };
    std::optional<std::size_t> found; // first line after the section's header
    std::size_t begin = lines.size();
    std::size_t end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(text(lines[i]));
        if (!name)
            continue;
        // The next header ends the section, even one of the same name, as in FindProfileString.
        if (found) {
            end = i;
            break;
        }
        if (EqualIgnoringAsciiCase(*name, section))
            found = begin = i + 1;
    }
    if (!found) {
        // begin and end then both stand after the new header: an empty section that the keys below
        // are put into.
        lines.push_back("[" + std::string(section) + "]" + eol);
        begin = end = lines.size();
    }

    for (const ProfileChange& change : changes) {
        const std::optional<std::string> line =
            change.value
                ? std::optional<std::string>(change.key + "=" + QuotedForIni(*change.value) + eol)
                : std::nullopt;
        bool placed = false;
        for (std::size_t i = begin; i < end;) {
            // A view into lines[i], not to be used once that line is replaced or erased. A line
            // such as "; key=1" has the name "; key" and so stays.
            const std::string_view content = text(lines[i]);
            const std::size_t eq = content.find('=');
            if (eq == std::string_view::npos ||
                !EqualIgnoringAsciiCase(TrimSpaces(content.substr(0, eq)), change.key)) {
                ++i;
                continue;
            }
            // For a removal `line` is empty, so every match falls through to the erase; for a new
            // value the first match is replaced and the rest go.
            if (line && !placed) {
                lines[i] = *line;
                placed = true;
                ++i;
                continue;
            }
            // A later line of the same key would show once the first is gone.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
        }
        if (line && !placed) {
            // A new key goes above the blank lines that close the section, so they still part it
            // from the next header.
            std::size_t at = end;
            while (at > begin && text(lines[at - 1]).empty())
                --at;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), *line);
            // Counts the new line in, so a later change of the same key finds it.
            ++end;
        }
    }
    std::string out = bom;
    for (const std::string& line : lines)
        out += line;
    return out;
}

void WriteProfileStrings(const std::filesystem::path& fileName, std::string_view section,
                         const std::vector<ProfileChange>& changes, bool privateFile) {
    std::error_code ec;
    std::string text;
    if (std::filesystem::is_regular_file(fileName, ec)) {
        std::ifstream in(fileName, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
        // A file that did not open has fail set but not eof. Taken as empty, it would be saved
        // back with nothing but these changes.
        if (!in.eof() && in.fail())
            throw QuenmarkError("Cannot read " + fileName.string());
    }
    const std::string updated = SetProfileStrings(text, section, changes);
    struct stat old {};
    const bool existed = ::stat(fileName.c_str(), &old) == 0;
    // The save puts a new file in place, so the old permission bits have to be handed over; a
    // private file gets 0600 whatever it had before.
    const mode_t mode = privateFile ? 0600 : existed ? (old.st_mode & 0777) : 0644;
    if (fileName.has_parent_path())
        std::filesystem::create_directories(fileName.parent_path(), ec);
    if (const auto failed = SaveFileAtomically(fileName, updated, {.replace = true, .mode = mode}))
        throw QuenmarkError("Cannot write " + fileName.string() + " (" + failed->message + ")");
}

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
            const std::string_view name = TrimSpaces(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            inSection = !sectionSeen && EqualIgnoringAsciiCase(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        // Only the first '=' parts name from value: "a = b=c" gives "b=c" for "a". A key with
        // nothing after the '=' gives an empty string, not nullopt, so ReadString does not use its
        // default.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos ||
            !EqualIgnoringAsciiCase(TrimSpaces(line.substr(0, eq)), key))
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
    // A shorter file ends the read with fail set, which is expected; gcount tells how much
    // arrived, and text beyond the limit is not searched.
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
