// The window's program started from a terminal with a question, or where no
// window can be shown: it answers and ends, and never aborts.
#include "platform/Version.h"
#include "tests/app/GuiTestMain.h"
#include "tests/support/OptionNames.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <QTest>

namespace quenmark::test {

namespace {

// The environment of a terminal without a desktop.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

} // namespace

class ProgramOptionsTest final : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionPrintAndEndWithoutADisplay() {
        const ProgramRun version = RunPiped({QUENMARK_APP_BINARY, "--version"}, kNoDisplay);
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, "quenmark " + std::string(kVersion) + "\n");
        QCOMPARE(version.err, std::string());

        const ProgramRun help = RunPiped({QUENMARK_APP_BINARY, "--help"}, kNoDisplay);
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.rfind("usage: quenmark [--verbose] [--] [MOVIE-FILE]\n", 0) == 0);
        for (const char* option : {"--verbose", "--help", "--version", "quenmark-cli --help"})
            QVERIFY2(help.out.find(option) != std::string::npos, option);
        QCOMPARE(help.err, std::string());
    }

    // --help, the man page and the README name the same options; a new one
    // is added to this list and to all three.
    void theHelpTheManualAndTheReadmeNameTheSameOptions() {
        const std::set<std::string> options = {"--help", "--verbose", "--version"};
        const ProgramRun help = RunPiped({QUENMARK_APP_BINARY, "--help"}, kNoDisplay);
        QCOMPARE(OptionNames(help.out), options);
        const std::filesystem::path source(QUENMARK_SOURCE_DIR);
        QCOMPARE(OptionNames(ManPageText(ReadFile(source / "packaging/man/quenmark.1"))), options);
        const std::set<std::string> readme = OptionNames(ReadFile(source / "README.md"));
        for (const std::string& option : options)
            QVERIFY2(readme.contains(option), option.c_str());
        // run.sh's own help names what the README tells users to pass it.
        const ProgramRun runSh = RunPiped({(source / "run.sh").string(), "--help"});
        QCOMPARE(runSh.status, 0);
        for (const char* option :
             {"--demo", "--demo-service", "--lifetime", "--verbose", "--version", "--help"})
            QVERIFY2(OptionNames(runSh.out).contains(option), option);
    }

    void withoutADisplayOneLineSaysSo() {
        for (const auto& movie : {std::string(), std::string("Night.avi")}) {
            std::vector<std::string> argv{QUENMARK_APP_BINARY};
            if (!movie.empty())
                argv.push_back(movie);
            const ProgramRun run = RunPiped(argv, kNoDisplay);
            QCOMPARE(run.status, 1);
            QCOMPARE(run.out, std::string());
            QCOMPARE(run.err, std::string("quenmark: no display to show the window on (neither "
                                          "DISPLAY nor WAYLAND_DISPLAY is set); run it on a "
                                          "desktop, or on a server with xvfb-run quenmark\n"));
        }
        // After "--" a file of that name is opened, not a question answered.
        const ProgramRun file = RunPiped({QUENMARK_APP_BINARY, "--", "--version"}, kNoDisplay);
        QCOMPARE(file.status, 1);
        QVERIFY(file.out.empty());
    }
};

QUENMARK_GUI_TEST(ProgramOptionsTest)

} // namespace quenmark::test

#include "ProgramOptionsTest.moc"
