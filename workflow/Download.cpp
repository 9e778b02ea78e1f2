/*
 * Turns a chosen row into a subtitle file on disk. DownloadSubtitle fixes the path first, from the
 * movie's name or the dialog, checks that it can be written, and only then calls the service; the
 * bytes are tested for being text, converted to UTF-8 where possible and handed to SaveDownloaded.
 * An outcome starts as Failed, so an early return after a failed call or a rejected file sets only
 * the reason. The naming functions build on two helpers: LowerCaseCode admits only short ASCII
 * codes, and Fitted keeps a stem and its suffix within the length limit.
 */
#include "workflow/Download.h"

#include "api/TextEncoding.h"
#include "platform/AtomicSave.h"
#include "platform/TextRules.h"
#include "service/Languages.h"
#include "workflow/SearchFields.h"

namespace quenmark {

namespace {

// What the REST service converts to (its sub_format values).
constexpr std::string_view kOutputFormats[] = {"srt", "sub", "mpl", "webvtt", "dfxp", "txt"};

// `text` lowered when it is a short code: ASCII letters and digits only, at
// most `maxLength` of them; "" for anything else.
std::string LowerCaseCode(std::string_view text, std::size_t maxLength) {
    // Too long is refused rather than cut, since the first letters of a longer word could pass for
    // a real code. With a limit of 3, "EN" gives "en" and "pt-br" gives "".
    if (text.size() > maxLength)
        return {};
    std::string out;
    for (const char c : text) {
        const char l = LowerAsciiChar(c);
        // Dots, slashes and blanks are refused here, so a code put into a file name cannot add a
        // folder or another dot-part.
        if (!((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')))
            return {};
        out += l;
    }
    return out;
}

// Cut to at most `bytes`, never inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    // text[end] is the first byte left out. While it is a continuation byte (10xxxxxx), cutting
    // there would split a character, so the cut moves back to the lead byte. For "aé", three
    // bytes, and a limit of 2, end goes from 2 to 1 and "a" remains.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// A name of `stem` and `suffix` within kMaxFileNameBytes, the stem cut.
std::string Fitted(std::string_view stem, std::string_view suffix) {
    // A suffix this long leaves the stem no room, and for one over the limit the subtraction below
    // would wrap around. The joined name is cut instead, which can cost the end of the suffix.
    if (suffix.size() >= kMaxFileNameBytes)
        return std::string(CutUtf8(std::string(stem) + std::string(suffix), kMaxFileNameBytes));
    // The suffix stays whole and the stem pays: ".en.srt" takes 7 bytes, so the stem may have 248
    // of the 255.
    return std::string(CutUtf8(stem, kMaxFileNameBytes - suffix.size())) + std::string(suffix);
}

// `name` with only what a shell and a file manager take as they stand:
// letters (any script), digits, '-' and '_' inside words; every other run of
// characters (blanks, quotes, brackets, punctuation) becomes one dot. A
// leading '-' goes too, so the name is never read as an option.
std::string PlainFileStem(std::string_view name) {
    const auto kept = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are parts of multi-byte UTF-8 characters; keeping them all is what
        // lets letters of other scripts through.
        return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9');
    };
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        if (kept(name[i])) {
            out += name[i++];
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && !kept(name[end]))
            ++end;
        const std::string_view run = name.substr(i, end - i);
        // "exq-1080p" keeps its dash; " - " and "\"" are separators.
        if (run == "-" || run == "_")
            out += run;
        else
            out += '.';
        i = end;
    }
    // Separators at both ends go: "[Grp] Exq Show!" has become ".Grp.Exq.Show." by now and ends as
    // "Grp.Exq.Show". A name made of separators alone gives "", which the caller must replace.
    const auto first = out.find_first_not_of(".-_");
    if (first == std::string::npos)
        return {};
    out.erase(0, first);
    out.erase(out.find_last_not_of(".-_") + 1);
    return out;
}

// True when the last dot-part of `stem` is `part`, case aside.
bool EndsWithPart(std::string_view stem, std::string_view part) {
    // The part must follow a dot, with something before it: "Exq.EN" ends with "en", while "Exqen"
    // and "en" do not. The size test also keeps the index in range.
    if (stem.size() <= part.size() || stem[stem.size() - part.size() - 1] != '.')
        return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (LowerAsciiChar(stem[stem.size() - part.size() + i]) != LowerAsciiChar(part[i]))
            return false;
    return true;
}

} // namespace

std::string SanitisedFileName(std::string_view name) {
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string clean;
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            clean += c;
    const auto first = clean.find_first_not_of(". ");
    if (first == std::string::npos)
        return {};
    clean.erase(0, first);
    clean.erase(clean.find_last_not_of(". ") + 1);
    if (clean.size() <= kMaxFileNameBytes)
        return clean;
    // The last dot starts an extension only when at most 16 bytes follow from it, the dot
    // included. Without that limit, a long text after a dot would be kept whole at the expense of
    // the stem.
    const auto dot = clean.rfind('.');
    const std::string_view extension = dot != std::string::npos && clean.size() - dot <= 16
                                           ? std::string_view(clean).substr(dot)
                                           : std::string_view();
    return Fitted(std::string_view(clean).substr(0, clean.size() - extension.size()), extension);
}

std::string LanguageCode(const DownloadRequest& row) {
    // ISO639 is used when it yields two or three characters; a single character, or a value
    // LowerCaseCode refuses, falls through to SubLanguageID.
    std::string iso = LowerCaseCode(row.ISO639, 3);
    if (iso.size() >= 2)
        return iso;
    if (const Language* language = FindTypedLanguage(row.SubLanguageID))
        return LowerCaseCode(language->iso639, 3);
    return {};
}

SubtitleLanguage FindSubtitleLanguage(std::string_view typed) {
    const Language* language = FindTypedLanguage(typed);
    if (language == nullptr)
        return {{}, {}, UnknownLanguageMessage(typed)};
    return {std::string(language->subLanguageId), std::string(language->iso639), {}};
}

std::string SubtitleExtension(std::string_view text) {
    std::string extension = LowerCaseCode(text, 8);
    if (extension == "webvtt")
        extension = "vtt";
    return IsSubtitleExtension(extension) ? extension : std::string();
}

std::string DownloadFormat(std::string_view setting) {
    std::string format = LowerCaseCode(Trimmed(setting), 8);
    // The list holds the service's own spelling, so the short form is widened here, the reverse of
    // what SubtitleExtension does.
    if (format == "vtt")
        format = "webvtt";
    for (const std::string_view output : kOutputFormats)
        if (format == output)
            return format;
    return "srt";
}

std::string ConvertedExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string extension = SubtitleExtension(fileName.substr(dot + 1));
    // Both sides go through SubtitleExtension, because the list says "webvtt" where the extension
    // is "vtt". The test for empty matters: a list entry that is no subtitle extension would also
    // turn into "" and match.
    for (const std::string_view output : kOutputFormats)
        if (!extension.empty() && SubtitleExtension(output) == extension)
            return extension;
    return {};
}

std::string SubtitleFormat(const DownloadRequest& row, std::string_view wanted) {
    if (std::string format = SubtitleExtension(row.SubFormat); !format.empty())
        return format;
    if (std::string format = SubtitleExtension(wanted); !format.empty())
        return format;
    return "srt";
}

std::filesystem::path SubtitleBesideMovie(const std::filesystem::path& movie,
                                          std::string_view language, bool hearingImpaired,
                                          std::string_view extension) {
    std::string suffix = "." + std::string(language);
    if (hearingImpaired)
        suffix += ".hi";
    suffix += "." + std::string(extension);
    // A movie "Exq.Show.mkv" with language "en", hearing-impaired, and "srt" gives
    // "Exq.Show.en.hi.srt".
    const std::string stem = WithoutExtension(movie.filename().string());
    return movie.parent_path() / Fitted(stem, suffix);
}

std::filesystem::path MovieSubtitlePath(const std::filesystem::path& movie,
                                        const DownloadRequest& row, std::string_view wanted) {
    const std::string language = LanguageCode(row);
    return SubtitleBesideMovie(movie, language.empty() ? "und" : language, row.SubHearingImpaired,
                               SubtitleFormat(row, wanted));
}

std::optional<std::filesystem::path> ExistingSubtitle(const std::filesystem::path& movie,
                                                      std::string_view language) {
    // Plain names are tried before hearing-impaired ones, so the plain file is returned when both
    // are there.
    for (const bool hearingImpaired : {false, true})
        for (const std::string_view extension : SubtitleExtensions()) {
            const auto path = SubtitleBesideMovie(movie, language, hearingImpaired, extension);
            if (PathEntryExists(path))
                return path;
        }
    return std::nullopt;
}

std::string SuggestedFileName(const DownloadRequest& row, std::string_view wanted) {
    std::string stem = SanitisedFileName(row.SubFileName);
    // The name's own extension gives way to the one the file is saved with.
    if (const auto dot = stem.rfind('.');
        dot != std::string::npos &&
        !SubtitleExtension(std::string_view(stem).substr(dot + 1)).empty())
        stem.erase(dot);
    // By now "Exq Show [1080p].srt" has lost its ".srt"; it becomes "Exq.Show.1080p" here, and
    // with language "en" the offered name is "Exq.Show.1080p.en.srt".
    stem = PlainFileStem(stem);
    if (stem.empty())
        stem = "subtitle";
    // A language the stem already ends with is not repeated: "Exq.en" in English becomes
    // "Exq.en.srt".
    std::string suffix;
    if (const std::string language = LanguageCode(row);
        !language.empty() && !EndsWithPart(stem, language))
        suffix += "." + language;
    if (row.SubHearingImpaired && !EndsWithPart(stem, "hi"))
        suffix += ".hi";
    suffix += "." + SubtitleFormat(row, wanted);
    return Fitted(stem, suffix);
}

std::filesystem::path WithSubtitleExtension(const std::filesystem::path& chosen,
                                            const DownloadRequest& row, std::string_view wanted) {
    const std::string name = chosen.filename().string();
    if (const auto dot = name.rfind('.');
        dot != std::string::npos && dot + 1 < name.size() &&
        !SubtitleExtension(std::string_view(name).substr(dot + 1)).empty())
        return chosen;
    // An ending that is no subtitle extension counts as part of the name: "Exq.2019" becomes
    // "Exq.2019.srt", and "Exq." becomes "Exq.srt" without a second dot.
    std::filesystem::path named = chosen;
    named += (name.ends_with('.') ? "" : ".") + SubtitleFormat(row, wanted);
    return named;
}

std::string DownloadOutcome::Notice() const {
    const std::string name = path.filename().string();
    switch (status) {
    case DownloadStatus::Saved:
        return (nextToMovie ? "Saved " + name + " next to the movie"
                            : "Saved " + name + " in " + path.parent_path().string()) +
               (note.empty() ? "" : "; " + note);
    case DownloadStatus::Exists:
        return name + " already exists; it was kept";
    case DownloadStatus::Cancelled:
        return "The download was cancelled";
    case DownloadStatus::Failed:
        break;
    }
    // DownloadSubtitle sets failure only when the service call failed; reasons from the disk or
    // from the content check are in problem.
    if (failure)
        return "The subtitle was not saved: " + failure->Line();
    return "The subtitle was not saved: " + problem;
}

DownloadOutcome DownloadSubtitle(SubtitleService& service, const DownloadRequest& row,
                                 const DownloadTarget& target) {
    DownloadOutcome outcome;
    if (target.movie) {
        outcome.path = MovieSubtitlePath(*target.movie, row, target.format);
        outcome.nextToMovie = true;
    } else {
        // A target with neither a movie nor a dialog ends as Cancelled, just as when the user
        // cancels.
        const auto chosen =
            target.dialog ? target.dialog(SuggestedFileName(row, target.format)) : std::nullopt;
        if (!chosen) {
            outcome.status = DownloadStatus::Cancelled;
            return outcome;
        }
        outcome.path = WithSubtitleExtension(*chosen, row, target.format);
    }
    // Decided before the download: a kept file, or a folder that takes no
    // file, must not spend the quota.
    if (const auto error = CheckSaveTarget(outcome.path, target.replace)) {
        outcome.status =
            error->problem == SaveProblem::Exists ? DownloadStatus::Exists : DownloadStatus::Failed;
        outcome.problem = error->message;
        return outcome;
    }
    DownloadResult result = service.Download(row);
    if (!result.Ok()) {
        outcome.failure = result.Failure();
        return outcome;
    }
    // Kept before the content check, so the caller learns the quota even when the file is then
    // rejected.
    outcome.quota = result.Subtitle().quota;
    if (auto problem = DownloadedTextProblem(result.Subtitle().bytes)) {
        outcome.problem = std::move(*problem);
        return outcome;
    }
    // A converting service names the format it sent; beside a movie the name
    // follows it.
    if (target.movie && SubtitleExtension(row.SubFormat).empty())
        if (const std::string sent = ConvertedExtension(result.Subtitle().fileName); !sent.empty())
            outcome.path = MovieSubtitlePath(*target.movie, row, sent);
    outcome.bytes = std::move(result.Subtitle().bytes);
    // Subtitles are saved as UTF-8, whatever the service sent.
    if (Utf8Conversion text = SubtitleToUtf8(outcome.bytes, row.SubEncoding); text.text)
        outcome.bytes = std::move(*text.text);
    else
        outcome.note = text.problem + ", so it was saved as it came";
    // The name may have changed since CheckSaveTarget, or a file may have appeared there, so the
    // save applies `replace` again and can still end as Exists.
    return SaveDownloaded(std::move(outcome), target.replace);
}

// Takes the outcome by value and hands it back with a new status, its path, quota and note
// untouched. Bytes survive only an Exists; ClickDownload relies on this to tell a file waiting for
// consent from one not yet downloaded.
DownloadOutcome SaveDownloaded(DownloadOutcome outcome, bool replace) {
    if (const auto error = SaveFileAtomically(outcome.path, outcome.bytes, replace)) {
        outcome.status =
            error->problem == SaveProblem::Exists ? DownloadStatus::Exists : DownloadStatus::Failed;
        outcome.problem = error->message;
        // A file that appeared meanwhile: the bytes stay for a save with consent.
        if (outcome.status != DownloadStatus::Exists)
            outcome.bytes.clear();
        return outcome;
    }
    outcome.status = DownloadStatus::Saved;
    outcome.bytes.clear();
    return outcome;
}

std::optional<std::string> DownloadedTextProblem(std::string_view bytes) {
    if (bytes.empty())
        return "the downloaded file was empty";
    const std::string_view head = bytes.substr(0, 4096);
    // UTF-16 text is full of zero bytes, so a byte order mark of either order exempts it from the
    // zero-byte test.
    const bool wide = head.rfind("\xFF\xFE", 0) == 0 || head.rfind("\xFE\xFF", 0) == 0;
    if (!wide && head.find('\0') != std::string_view::npos)
        return "the downloaded file is not text";
    std::string start;
    // Skips a UTF-8 byte order mark and leading blanks or line breaks, which would otherwise hide
    // the first tag of a web page.
    std::size_t at = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (at < head.size() && (head[at] == ' ' || (head[at] >= '\t' && head[at] <= '\r')))
        ++at;
    // Fourteen characters are enough: that is the length of "<!doctype html", the longest opening
    // compared below.
    for (; at < head.size() && start.size() < 14; ++at)
        start += LowerAsciiChar(head[at]);
    if (start.rfind("<!doctype html", 0) == 0 || start.rfind("<html", 0) == 0 ||
        start.rfind("<head", 0) == 0 || start.rfind("<body", 0) == 0)
        return "the service sent a web page instead of the subtitle";
    return std::nullopt;
}

} // namespace quenmark
