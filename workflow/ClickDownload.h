#pragma once

#include "workflow/Download.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A subtitle's link clicked on the results page: which row it is, and the
// download with its question before a file is replaced.
namespace quenmark {

// The row a clicked link downloads. The page may write the link encoded or
// as the service sent it: the encoded form is tried first, then the other.
// nullopt for any other link (IMDb, another site).
std::optional<DownloadRequest> RowForClickedLink(const std::vector<AnswerRow>& rows,
                                                 std::string_view encodedLink,
                                                 std::string_view writtenLink);

// What a running download of a row holds, so a second click on the same row
// while the first still runs (or waits for an answer) spends nothing more.
std::string RowDownloadKey(const DownloadRequest& row);

// What the click download asks of the window.
class ClickDownloadSeam {
public:
    virtual ~ClickDownloadSeam() = default;
    // The save dialog offering `name`: the chosen file, or nullopt when the
    // user cancelled.
    virtual std::optional<std::filesystem::path> AskWhereToSave(const std::string& name) = 0;
    // "NAME already exists. Replace it?": true for yes.
    virtual bool MayReplace(const std::filesystem::path& path) = 0;
    // The window closed while a call or a question waited: nothing more is
    // sent, saved or shown.
    virtual bool Closed() const = 0;
};

struct ClickDownloadResult {
    DownloadOutcome outcome;
    std::optional<std::string> notice; // what to tell the user (not after a cancel)
    bool saved = false;                // a download was spent: the counts changed
};

// The download a click starts, beside `movie` when the page came from a
// movie file's search, else where the save dialog says. When the name is
// taken, the user is asked; on yes the file is replaced: with the bytes
// already here when the name was taken while they came in, else with the
// one download, now with consent (beside the movie the name comes out the
// same; a file chosen in the dialog is not asked for twice). nullopt when
// the window closed meanwhile. Uses the service's SessionToken(). Raises
// nothing.
std::optional<ClickDownloadResult> ClickDownload(SubtitleService& service,
                                                 const DownloadRequest& row,
                                                 const std::optional<std::filesystem::path>& movie,
                                                 const std::string& format,
                                                 ClickDownloadSeam& seam);

} // namespace quenmark
