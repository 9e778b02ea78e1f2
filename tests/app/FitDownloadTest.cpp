// A click download beside a real film: the subtitle is fitted to the film's
// speech in the background, the notice tells how, and its Undo puts the
// downloaded bytes back.
#include "app/Controls.h"
#include "app/FitNotice.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/SpokenFilm.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quenmark::test {

namespace {

constexpr std::int64_t kShiftMs = 2400; // the film's speech comes this much after each cue

struct Film {
    std::filesystem::path path; // a Matroska file: black picture, AAC speech
    std::string subtitle;       // the SubRip text the service serves for it
};

// A minute of espeak-ng's dialogue, each line kShiftMs after its cue, muxed
// by ffmpeg with a tiny black picture. (On half a minute the fit may take a
// stray speed, like 0.999, for the shift.)
Film MakeFilm(const std::filesystem::path& folder) {
    FilmRecipe recipe;
    recipe.lines = DialogueLines(60);
    for (SpokenLine& line : recipe.lines)
        line.atMs += kShiftMs;
    recipe.seconds = 60 + kShiftMs / 1000.0;
    const SpokenFilm film = MakeSpokenFilm(folder, "Night", recipe);
    return {film.path, SubRipOf(film.spans, -kShiftMs)};
}

void ServeSubtitle(LocalService& service, const std::string& text) {
    Subtitle night{"Night of the Living Dead", "1968", "en", "700",       "63350", "",
                   "Night.1968.English",       {},     {},   std::nullopt};
    night.FileBytes = text;
    night.Others = {{"SubHearingImpaired", "0"}};
    FakeConfig config;
    config.subtitles = {night};
    service.Configure(config);
}

// Searches for `movie` the way a user does and clicks the subtitle's link.
bool SearchAndClickDownload(WindowFixture& fixture, TForm1& form,
                            const std::filesystem::path& movie) {
    if (!fixture.WaitForSession())
        return false;
    Parts(form).Edit1->setText(QString::fromStdString(movie.string()));
    Parts(form).Edit1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (!QTest::qWaitFor(
            [&] {
                return PageText(Parts(form).wb1).contains(QStringLiteral("Night.1968.English"));
            },
            15000))
        return false;
    const auto link =
        CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]"));
    QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {}, link);
    return true;
}

QString NoticeText(TForm1& form) {
    const QLabel* notice = Parts(form).Notice1;
    return notice && notice->isVisible() ? notice->text() : QString();
}

} // namespace

class FitDownloadTest final : public QObject {
    Q_OBJECT

    TempDir filmFolder_;
    std::optional<Film> film_;
    std::optional<std::string> oldCache_;

    // The film, next to a movie name of its own in the fixture's folder.
    std::filesystem::path PlaceFilm(WindowFixture& fixture) {
        const auto movie = fixture.Dir().Path() / "Night.mkv";
        std::filesystem::copy_file(film_->path, movie);
        return movie;
    }

private slots:
    void initTestCase() {
        try {
            film_ = MakeFilm(filmFolder_.Path());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        // The kept profiles and the bytes from before a fit go to a folder of
        // this test's own.
        if (const char* cache = std::getenv("XDG_CACHE_HOME"))
            oldCache_ = cache;
        ::setenv("XDG_CACHE_HOME", (filmFolder_.Path() / "cache").c_str(), 1);
    }

    void cleanupTestCase() {
        if (oldCache_)
            ::setenv("XDG_CACHE_HOME", oldCache_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }

    void theNoticeTellsTheFitAndItsUndoPutsTheDownloadBack() {
        WindowFixture fixture;
        ServeSubtitle(fixture.Service(), film_->subtitle);
        const auto movie = PlaceFilm(fixture);
        TForm1& form = fixture.Open();
        QVERIFY(SearchAndClickDownload(fixture, form, movie));

        const auto saved = movie.parent_path() / "Night.en.srt";
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(saved), 15000);
        // The window goes on while the fit runs; its outcome replaces the notice.
        const QString savedNotice = QStringLiteral("Saved Night.en.srt next to the movie");
        QTRY_VERIFY_WITH_TIMEOUT(
            NoticeText(form).startsWith(QStringLiteral("Saved Night.en.srt")) &&
                NoticeText(form) != savedNotice,
            120000);
        const QString notice = NoticeText(form);
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(R"(^Saved Night\.en\.srt and fitted its timing \(\+2\.[345] s\)$)"))
                .match(notice)
                .hasMatch(),
            qPrintable(notice));
        QVERIFY(ReadFile(saved) != film_->subtitle);
        // Nothing runs any more: the animation is gone.
        QTRY_VERIFY(!Parts(form).Animate1->isVisible());

        auto* undo = form.findChild<QPushButton*>(QStringLiteral("NoticeUndo1"));
        QVERIFY(undo != nullptr);
        QVERIFY(undo->isVisible());
        QCOMPARE(undo->text(), QStringLiteral("Undo"));
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(ReadFile(saved), film_->subtitle);
        QCOMPARE(NoticeText(form), QStringLiteral("Night.en.srt is back as it was before its fit"));
        QVERIFY(!undo->isVisible());
    }

    // Another download in the file's place, or the window closing, while the
    // film is analysed: that fit leaves the file to whoever has it now.
    void aFitStoppedDuringItsAnalysisWritesNothing() {
        TempDir dir;
        const auto movie = dir.Path() / "Night.mkv";
        std::filesystem::copy_file(film_->path, movie);
        const auto subtitle = dir.Write("Night.en.srt", film_->subtitle);
        const BesideMovieFit stopped = FitBesideMovie(movie, subtitle, std::atomic<bool>(true));
        QVERIFY(!stopped.sentence);
        QVERIFY(!stopped.written);
        QCOMPARE(ReadFile(subtitle), film_->subtitle);
        const BesideMovieFit fitted = FitBesideMovie(movie, subtitle, std::atomic<bool>(false));
        QVERIFY(FitCanBeUndone(fitted));
        QVERIFY(ReadFile(subtitle) != film_->subtitle);
    }

    void closingTheWindowWhileItsFitRunsLeavesTheFileWhole() {
        WindowFixture fixture;
        ServeSubtitle(fixture.Service(), film_->subtitle);
        // A film of its own: not analysed yet, so its fit likely still runs.
        const auto movie = PlaceFilm(fixture);
        std::ofstream(movie, std::ios::binary | std::ios::app)
            << "a different tail, a different movie hash";
        TForm1& form = fixture.Open();
        QVERIFY(SearchAndClickDownload(fixture, form, movie));
        const auto saved = movie.parent_path() / "Night.en.srt";
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(saved), 15000);
        fixture.Close();
        // The window went only once its fit was done with the file: either the
        // download as it came, or its fitted text, never half of one.
        const std::string now = ReadFile(saved);
        QVERIFY(now == film_->subtitle || now.find("-->") != std::string::npos);
    }
};

// What the notice says for each outcome of a fit.
class FitNoticeTest final : public QObject {
    Q_OBJECT

private slots:
    // From the line `quenmark-cli fit --json` prints for the subtitle.
    void eachOutcomeHasItsNotice() {
        const auto answer = [](const char* verdict, bool written, bool film,
                               const std::string& sentence) {
            const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
            return "{\"subtitle\":\"/films/Movie.en.srt\",\"verdict\":\"" + std::string(verdict) +
                   "\",\"offset\":2.400,\"speed\":1.000000,\"splits\":0,\"score\":0.9000,"
                   "\"written\":" +
                   flag(written) + ",\"film\":" + flag(film) + ",\"sentence\":\"" + sentence +
                   "\",\"reason\":\"\"}\n";
        };
        const struct {
            std::string output;
            std::optional<std::string> notice;
            bool undo;
        } cases[] = {
            {answer("fitted", true, true, "fitted its timing (+2.4 s)"),
             "Saved Movie.en.srt and fitted its timing (+2.4 s)", true},
            {answer("fits as it is", false, true, "it fits as it is"),
             "Saved Movie.en.srt: it fits as it is", false},
            {answer("does not fit this movie", false, true,
                    "its speech does not line up with this movie: it may be for another release "
                    "or film"),
             "Saved Movie.en.srt: its speech does not line up with this movie: it may be for "
             "another release or film",
             false},
            {answer("cannot tell", false, true, "its fit cannot be told: no speech found"),
             "Saved Movie.en.srt: its fit cannot be told: no speech found", false},
            // Fitted, but the file could not be replaced: nothing to undo.
            {answer("fitted", false, true, "its timing could not be corrected: disk full"),
             "Saved Movie.en.srt: its timing could not be corrected: disk full", false},
            // Nothing to fit to.
            {answer("cannot tell", false, false, "its fit cannot be told: not a movie"),
             std::nullopt, false},
            // Not what quenmark-cli prints: said, never taken for a fit.
            {"", "Saved Movie.en.srt: its fit cannot be told: quenmark-cli gave no answer", false},
            {"{\"written\":true}\n",
             "Saved Movie.en.srt: its fit cannot be told: quenmark-cli gave no answer", false},
        };
        for (const auto& c : cases) {
            const BesideMovieFit fit = ReadFitAnswer("/films/Movie.en.srt", c.output);
            QCOMPARE(FitNoticeText(fit), c.notice);
            QCOMPARE(FitCanBeUndone(fit), c.undo);
        }
    }

    // A window whose quenmark-cli went missing says so in the notice.
    void aMissingFitProgramIsSaid() {
        TempDir dir;
        const auto subtitle = dir.Write("Night.en.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
        const auto movie = dir.Write("Night.mkv", "not looked at");
        const std::string kept = std::getenv("QUENMARK_CLI") ? std::getenv("QUENMARK_CLI") : "";
        ::setenv("QUENMARK_CLI", (dir.Path() / "no-such-program").c_str(), 1);
        const BesideMovieFit fit = FitBesideMovie(movie, subtitle, std::atomic<bool>(false));
        ::setenv("QUENMARK_CLI", kept.c_str(), 1);
        QCOMPARE(FitNoticeText(fit),
                 std::optional<std::string>(
                     "Saved Night.en.srt: its fit cannot be told: quenmark-cli could not be "
                     "started"));
    }

    void aFileWithNoFilmInItHasNothingToFitTo() {
        TempDir dir;
        const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
        const auto subtitle = dir.Write("Night.en.srt", text);
        const std::atomic<bool> stop{false};
        for (const std::string_view bytes :
             {std::string_view(), std::string_view("0123456789abcdef")}) {
            const auto movie = dir.Write("Night.avi", bytes);
            const BesideMovieFit fit = FitBesideMovie(movie, subtitle, stop);
            QVERIFY(!fit.sentence);
            QCOMPARE(ReadFile(subtitle), text);
        }
    }
};

QUENMARK_GUI_TEST(FitDownloadTest)
QUENMARK_GUI_TEST(FitNoticeTest)

} // namespace quenmark::test

#include "FitDownloadTest.moc"
