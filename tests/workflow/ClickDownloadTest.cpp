#include "workflow/ClickDownload.h"

#include "api/XmlRpcService.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quenmark {
namespace {

namespace fs = std::filesystem;
using test::LocalService;

using test::ReadFile;

AnswerRow Row(std::string file, std::string sub, std::string zip) {
    AnswerRow row;
    row.request.IDSubtitleFile = std::move(file);
    row.request.SubDownloadLink = std::move(sub);
    row.request.ZipDownloadLink = std::move(zip);
    return row;
}

TEST(ClickDownload, AClickedLinkFindsItsRowInEitherForm) {
    // The first row has the same link as the second but no file id, so a lookup that stopped there
    // would not give "11". The last two links differ just in how the space is written.
    const std::vector<AnswerRow> rows = {
        Row("", "https://dl.example.org/a%20b.gz", ""), // names no file
        Row("11", "https://dl.example.org/a%20b.gz", "https://dl.example.org/z/11"),
        Row("12", "https://dl.example.org/a b.gz", "https://dl.example.org/z/12"),
    };
    const struct {
        std::string encoded, written, file; // "" file: no row
    } cases[] = {
        {"https://dl.example.org/a%20b.gz", "https://dl.example.org/a b.gz", "11"},
        {"https://dl.example.org/x", "https://dl.example.org/a b.gz", "12"},
        {"https://dl.example.org/z/12", "https://dl.example.org/z/12", "12"},
        {"https://www.imdb.com/title/tt0113277/", "https://www.imdb.com/title/tt0113277/", ""},
        {"", "", ""},
    };
    // Each click comes in two spellings. In the second case the encoded one matches no row, and
    // the written one has to find "12".
    for (const auto& c : cases) {
        const auto row = RowForClickedLink(rows, c.encoded, c.written);
        EXPECT_EQ(row ? row->IDSubtitleFile : "", c.file) << c.encoded;
    }
    EXPECT_NE(RowDownloadKey(rows[1].request), RowDownloadKey(rows[2].request));
}

// The window's questions, answered from the table; every question counted.
class Answers final : public ClickDownloadSeam {
public:
    std::optional<fs::path> chosen; // the save dialog's answer
    bool replace = false;           // the replace question's answer
    bool closeAtQuestion = false;   // the window closes while it asks
    int dialogs = 0;
    int questions = 0;

    std::optional<fs::path> AskWhereToSave(const std::string&) override {
        ++dialogs;
        return chosen;
    }
    bool MayReplace(const fs::path&) override {
        ++questions;
        // The window counts as open until the question is put, so the code under test has to look
        // at Closed() again after the answer.
        closed_ = closeAtQuestion;
        return replace;
    }
    bool Closed() const override { return closed_; }

private:
    bool closed_ = false;
};

TEST(ClickDownload, AnExistingFileIsReplacedOnlyWithConsent) {
    const std::string text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
    const struct {
        const char* what;
        bool besideMovie; // else the dialog chooses Heat.srt
        bool exists;      // the file is there before the click
        bool cancel;      // the dialog is cancelled
        bool replace;     // the answer to the question
        bool close;       // the window closes at the question
        int questions;
        std::size_t downloads;
        std::optional<std::string> notice; // nullopt: none, or no result at all
        bool result;
        std::string content; // the file afterwards
    } cases[] = {
        {"beside the movie, a new name", true, false, false, false, false, 0, 1,
         "Saved Heat.en.srt next to the movie", true, text},
        {"beside the movie, kept", true, true, false, false, false, 1, 0,
         "Heat.en.srt already exists; it was kept", true, "old"},
        {"beside the movie, replaced", true, true, false, true, false, 1, 1,
         "Saved Heat.en.srt next to the movie", true, text},
        {"the window closed at the question", true, true, false, true, true, 1, 0, std::nullopt,
         false, "old"},
        {"a chosen file, replaced; the dialog asked once", false, true, false, true, false, 1, 1,
         "", true, text},
        {"the dialog cancelled", false, false, true, false, false, 0, 0, std::nullopt, true, ""},
    };
    // A new service for each case starts the download count at zero.
    for (const auto& c : cases) {
        LocalService service;
        test::FakeConfig config;
        test::Subtitle s;
        s.MovieName = "Heat";
        s.ISO639 = "en";
        s.FileBytes = text;
        s.Others = {
            {"SubFileName", "Heat.srt"}, {"SubLanguageID", "eng"}, {"SubHearingImpaired", "0"}};
        config.subtitles = {s};
        service.Configure(config);
        XmlRpcService xmlrpc(service.Endpoint());
        const auto rows = ReadAnswerRows(xmlrpc.SearchByImdbId("eng", 113277).Document());
        ASSERT_EQ(rows.size(), 1u);

        const test::TempDir dir;
        const fs::path target =
            c.besideMovie ? dir.Path() / "Heat.en.srt" : dir.Path() / "Heat.srt";
        // The old bytes differ from the served text, so the final content tells a kept file from a
        // replaced one.
        if (c.exists)
            dir.Write(target.filename().string(), "old");
        std::optional<fs::path> movie;
        if (c.besideMovie)
            movie = dir.Write("Heat.avi", "movie");
        Answers answers;
        // Set for the movie cases too, where the dialog count of 0 shows that the answer was not
        // used.
        answers.chosen = c.cancel ? std::nullopt : std::optional<fs::path>(target);
        answers.replace = c.replace;
        answers.closeAtQuestion = c.close;

        const auto result = ClickDownload(xmlrpc, rows[0].request, movie, "srt", answers);
        EXPECT_EQ(result.has_value(), c.result) << c.what;
        EXPECT_EQ(answers.questions, c.questions) << c.what;
        EXPECT_EQ(answers.dialogs, c.besideMovie ? 0 : 1) << c.what;
        // A refusal, or a window closed at the question, must leave this at 0: consent comes
        // before the download is spent.
        EXPECT_EQ(service.XmlRpcDownloads(), c.downloads) << c.what;
        // ReadFile gives "" for a file that is not there, which is what the cancelled case
        // expects.
        EXPECT_EQ(ReadFile(target), c.content) << c.what;
        // No result is expected just where the window closed, even though that case answers yes to
        // replacing.
        if (!result)
            continue;
        EXPECT_EQ(result->saved, c.downloads == 1) << c.what;
        // An empty notice in the table stands for the message with the temporary folder's path,
        // which is known only at run time.
        if (c.notice && c.notice->empty()) {
            EXPECT_EQ(result->notice, "Saved Heat.srt in " + dir.Path().string()) << c.what;
        } else {
            // A cancelled dialog does give a result, but one without a notice, so nullopt is
            // compared here as well.
            EXPECT_EQ(result->notice, c.notice) << c.what;
        }
    }
}

} // namespace
} // namespace quenmark
