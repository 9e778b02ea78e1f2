#pragma once

#include "service/SubtitleService.h"
#include "workflow/AtomicSave.h"

#include <filesystem>
#include <functional>
#include <optional>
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

// The two lower-case letters of the row's language (ISO639, else derived
// from SubLanguageID); "" when neither names one.
std::string LanguageCode(const DownloadRequest& row);

// A language as typed ("eng", "hun", "pt-br", "pb"): the code a search sends
// and the two letters of the file name; `problem` when no language has it.
struct SubtitleLanguage {
    std::string searchCode; // three letters: "eng"
    std::string fileCode;   // two letters: "en"
    std::string problem;
};
SubtitleLanguage FindSubtitleLanguage(std::string_view typed);

// The subtitle format as a lower-case extension: SubFormat, else the file
// name's extension, else "srt".
std::string SubtitleFormat(const DownloadRequest& row);

// Where a subtitle for a movie file goes: beside it, named
// `<movie name without extension>.<lang>[.hi].<format>`, so players load it
// by themselves.
std::filesystem::path MovieSubtitlePath(const std::filesystem::path& movie,
                                        const DownloadRequest& row);

// The name offered in the save dialog: the subtitle's own name, sanitised.
std::string SuggestedFileName(const DownloadRequest& row);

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
};

enum class DownloadStatus { Saved, Exists, Cancelled, Failed };

struct DownloadOutcome {
    DownloadStatus status = DownloadStatus::Failed;
    std::filesystem::path path;         // where it went (or would have gone)
    std::optional<CallFailure> failure; // the service's reason (Failed)
    std::string problem;                // or the disk's
    DownloadQuota quota;                // when the service sent it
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
// checks that the file is text and saves it. Raises nothing.
DownloadOutcome DownloadSubtitle(SubtitleService& service, const std::string& token,
                                 const DownloadRequest& row, const DownloadTarget& target);

// Saves the bytes an outcome kept (over the file there when `replace`).
DownloadOutcome SaveDownloaded(DownloadOutcome outcome, bool replace);

// Why downloaded bytes are no subtitle (empty, a web page, not text); a good
// file is never replaced by one. nullopt for text.
std::optional<std::string> DownloadedTextProblem(std::string_view bytes);

// The rows of a search answer document, each as the members a download and
// the choice of the best subtitle need.
struct AnswerRow {
    DownloadRequest request;
    std::string MatchedBy;
    std::int64_t SubDownloadsCnt = 0;
};
std::vector<AnswerRow> ReadAnswerRows(const std::string& response);

// The row a download link of the results page belongs to (its
// ZipDownloadLink or SubDownloadLink, the first such row); nullopt when
// the link is none of the answer's download links (IMDb, another site).
std::optional<DownloadRequest> RowForLink(const std::vector<AnswerRow>& rows,
                                          std::string_view link);

// The best row in the language of `iso639` (two letters): matched by the
// movie hash first (when `byHashOnly`, only those), then hearing-impaired
// or not as `hearingImpaired` asks, then the most downloaded; the first of
// equals. nullopt when no row is in that language.
std::optional<std::size_t> BestRow(const std::vector<AnswerRow>& rows, std::string_view iso639,
                                   bool hearingImpaired, bool byHashOnly);

} // namespace quenmark
