/*
 * Carries one click from a link to a saved subtitle: the link picks a row, the row is downloaded,
 * and a name already taken leads to a question and a second attempt. Closed() is asked after each
 * DownloadSubtitle call and after a yes, since the window may go away during either. An empty
 * result therefore means closed, not failed.
 */
#include "workflow/ClickDownload.h"

namespace quenmark {

std::optional<DownloadRequest> RowForClickedLink(const std::vector<AnswerRow>& rows,
                                                 std::string_view encodedLink,
                                                 std::string_view writtenLink) {
    if (auto row = RowForLink(rows, encodedLink))
        return row;
    return RowForLink(rows, writtenLink);
}

// The line break keeps the two parts apart: id "1" with link "23" and id "12" with link "3" give
// different keys.
std::string RowDownloadKey(const DownloadRequest& row) {
    return row.IDSubtitleFile + '\n' + row.SubDownloadLink;
}

std::optional<ClickDownloadResult> ClickDownload(SubtitleService& service,
                                                 const DownloadRequest& row,
                                                 const std::optional<std::filesystem::path>& movie,
                                                 const std::string& format,
                                                 ClickDownloadSeam& seam) {
    DownloadTarget target;
    target.movie = movie;
    target.format = format;
    target.dialog = [&seam](const std::string& name) { return seam.AskWhereToSave(name); };
    DownloadOutcome outcome = DownloadSubtitle(service, row, target);
    if (seam.Closed())
        return std::nullopt;
    if (outcome.status == DownloadStatus::Exists && seam.MayReplace(outcome.path)) {
        if (seam.Closed())
            return std::nullopt;
        // Bytes are held only when the name was taken during the download; an Exists found
        // beforehand leaves them empty, and nothing was fetched yet.
        if (!outcome.bytes.empty()) {
            outcome = SaveDownloaded(std::move(outcome), true);
        } else {
            target.replace = true;
            target.dialog = [path = outcome.path](const std::string&) {
                return std::optional<std::filesystem::path>(path);
            };
            outcome = DownloadSubtitle(service, row, target);
            if (seam.Closed())
                return std::nullopt;
        }
    }
    ClickDownloadResult result;
    if (outcome.status != DownloadStatus::Cancelled)
        result.notice = outcome.Notice();
    result.saved = outcome.status == DownloadStatus::Saved;
    // Moved last, because the lines above still read outcome.
    result.outcome = std::move(outcome);
    return result;
}

} // namespace quenmark
