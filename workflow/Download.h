#pragma once

#include "platform/AtomicSave.h"
#include "render/ResultRows.h"
#include "service/SubtitleExtensions.h"
#include "service/SubtitleService.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// Longest file name the folders we write into take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A name from the service made safe as one plain file name in a folder:
// only the part after the last '/' or '\\', control characters dropped,
// leading dots and spaces and trailing dots and spaces trimmed, cut to
// kMaxFileNameBytes on a character boundary keeping the extension. ""
// when nothing is left.
std::string SanitisedFileName(std::string_view name);

// The row's language as a file name says it: the two lower-case letters of
// ISO639 (three for a language with no two-letter code), else derived from
// SubLanguageID; "" when neither names one.
std::string LanguageCode(const DownloadRequest& row);

// A language as typed ("eng", "hun", "pt-br", "pb"): the code a search sends
// and the two letters of the file name; `problem` when no language has it.
struct SubtitleLanguage {
    std::string searchCode; // three letters: "eng"
    std::string fileCode;   // two letters: "en"
    std::string problem;
};
SubtitleLanguage FindSubtitleLanguage(std::string_view typed);

// `text` ("SRT", "webvtt") as a subtitle extension: lower case, "webvtt" as
// "vtt"; "" when it is none of SubtitleExtensions().
std::string SubtitleExtension(std::string_view text);

// The format a download asks a converting service for (the SubFormat
// setting): one of the REST service's output formats, lower case ("vtt" as
// "webvtt"); "srt", what every player loads, for anything else.
std::string DownloadFormat(std::string_view setting);

// The extension the service gave a converted file (the /download answer's
// file_name): its last part when that is one of the service's output
// formats ("webvtt" as "vtt"), else "".
std::string ConvertedExtension(std::string_view fileName);

// The extension a row's subtitle is saved with: its SubFormat when that is a
// subtitle extension (the XML-RPC service's rows), else `wanted` (the format
// asked for), else "srt". Never from the file name: the REST service's file
// names carry no extension, or a part that only looks like one.
std::string SubtitleFormat(const DownloadRequest& row, std::string_view wanted = "srt");

// The one name of a subtitle beside a movie file:
// `<movie name without extension>.<language>[.hi].<extension>`, the movie's
// part cut so the whole fits kMaxFileNameBytes. Saving and finding what was
// saved before both use it.
std::filesystem::path SubtitleBesideMovie(const std::filesystem::path& movie,
                                          std::string_view language, bool hearingImpaired,
                                          std::string_view extension);

// Where a row's subtitle for a movie file goes: SubtitleBesideMovie with the
// row's language ("und" for none) and SubtitleFormat, so players load it by
// themselves.
std::filesystem::path MovieSubtitlePath(const std::filesystem::path& movie,
                                        const DownloadRequest& row,
                                        std::string_view wanted = "srt");

// A subtitle in `language` (a file code: "en") beside the movie already,
// with any subtitle extension, hearing-impaired or not; nullopt when none.
std::optional<std::filesystem::path> ExistingSubtitle(const std::filesystem::path& movie,
                                                      std::string_view language);

// The name offered in the save dialog: `<release name>.<language>[.hi].<extension>`,
// the release name reduced to letters, digits, dashes and dots (no quotes or
// blanks: a file dialog reads a quoted text as a list of names, a shell
// splits at blanks), the extension the one MovieSubtitlePath gives.
std::string SuggestedFileName(const DownloadRequest& row, std::string_view wanted = "srt");

// A name chosen in the save dialog, given the row's subtitle extension when
// the user typed none.
std::filesystem::path WithSubtitleExtension(const std::filesystem::path& chosen,
                                            const DownloadRequest& row,
                                            std::string_view wanted = "srt");

// Where a download goes: beside a movie file, or (a title or IMDb search)
// wherever the save dialog says. The dialog seam gets the suggested file
// name and returns the chosen path, or nullopt when the user cancelled.
using SaveDialog = std::function<std::optional<std::filesystem::path>(const std::string& name)>;
struct DownloadTarget {
    std::optional<std::filesystem::path> movie;
    SaveDialog dialog;
    // Consent to replace an existing file: --force, or a save dialog that
    // already asked (as the system's save dialogs do).
    bool replace = false;
    // The format a converting service is asked for (DownloadFormat).
    std::string format = "srt";
};

enum class DownloadStatus { Saved, Exists, Cancelled, Failed };

struct DownloadOutcome {
    DownloadStatus status = DownloadStatus::Failed;
    std::filesystem::path path;         // where it went (or would have gone)
    std::optional<CallFailure> failure; // the service's reason (Failed)
    std::string problem;                // or the disk's
    // Said with a saved file: it was kept as it came, its encoding unread.
    std::string note;
    DownloadQuota quota; // when the service sent it
    bool nextToMovie = false;
    // The downloaded file when the name was taken meanwhile (Exists): saved
    // with SaveDownloaded once the user agrees, never downloaded twice.
    std::string bytes;

    // The notice for the user: "Saved NAME next to the movie", "Saved NAME
    // in FOLDER", "NAME already exists; it was kept", or why it failed.
    std::string Notice() const;
};

// The one download step of the window and the terminal: decides the path
// (an existing file with no consent, or a folder that takes no file, is
// found before anything is downloaded), downloads through the service,
// checks that the file is text, turns it into UTF-8 (kept as it came, with a
// note, when its encoding cannot be read) and saves it. Raises nothing.
DownloadOutcome DownloadSubtitle(SubtitleService& service, const DownloadRequest& row,
                                 const DownloadTarget& target);

// Saves the bytes an outcome kept (over the file there when `replace`).
DownloadOutcome SaveDownloaded(DownloadOutcome outcome, bool replace);

// Why downloaded bytes are no subtitle (empty, a web page, not text); a good
// file is never replaced by one. nullopt for text.
std::optional<std::string> DownloadedTextProblem(std::string_view bytes);

// The rows of a search answer document (ReadResultRows), each with the
// members a download and the choice of the best subtitle need as their types.
struct AnswerRow {
    AnswerRow() = default;
    explicit AnswerRow(ResultRow row);

    ResultRow members; // every member of the row as the answer has it
    DownloadRequest request;
    std::string MatchedBy;
    std::int64_t SubDownloadsCnt = 0;
    std::string IDSubtitle;
    std::int64_t SubSumCD = 1;    // files the subtitle has
    std::int64_t SubActualCD = 1; // which of them this row is
};
std::vector<AnswerRow> ReadAnswerRows(const std::string& response);

// The row a download link of the results page belongs to (its
// ZipDownloadLink or SubDownloadLink, the first such row that names a file);
// nullopt when the link is none of the answer's download links (IMDb,
// another site, a subtitle page with no file).
std::optional<DownloadRequest> RowForLink(const std::vector<AnswerRow>& rows,
                                          std::string_view link);

// The best row for one movie file in the language of `iso639` (a file
// code): one whose file id is a number first (no other can be downloaded),
// then matched by the movie hash (when `byHashOnly`, only those),
// then a subtitle of one file, then hearing-impaired or not as
// `hearingImpaired` asks, then the most downloaded; the first of equals. Of
// a subtitle in several files only the first counts (file 2 of a set is no
// subtitle for a whole movie). nullopt when no row is in that language.
std::optional<std::size_t> BestRow(const std::vector<AnswerRow>& rows, std::string_view iso639,
                                   bool hearingImpaired, bool byHashOnly);
// Every row BestRow would consider, best first.
std::vector<std::size_t> RankedRows(const std::vector<AnswerRow>& rows, std::string_view iso639,
                                    bool hearingImpaired, bool byHashOnly);

} // namespace quenmark
