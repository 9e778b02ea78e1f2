/*
 * Logs in and prints five lines: token, status, client address, download limit and download count;
 * with --logout it ends the kept session instead. The lines start as placeholder texts, are filled
 * in as far as the answers go, and are printed even when the log-in failed. An open session is
 * closed before the exit status is worked out: 2 for wrong usage, 1 for a failure or a refused
 * log-in, 0 for a working session, with or without an account.
 */
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/TerminalText.h"

#include "workflow/ServiceSession.h"

#include <ostream>

namespace quenmark::cli {

int SessionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& exeDir) {
    // --logout and --show-token are the options without a value.
    std::vector<std::string> valued;
    int logouts = 0;
    int showTokens = 0;
    // The two flags are taken out wherever they stand, so that ParseOptions sees only options that
    // take a value. Counting them, where a bool would do for one, lets a repeated flag be refused.
    for (const auto& arg : args) {
        if (arg == "--logout")
            ++logouts;
        else if (arg == "--show-token")
            ++showTokens;
        else
            valued.push_back(arg);
    }
    ParsedOptions options = ParseOptions(valued, kServiceOptions);
    // An error from ParseOptions is kept, so the first problem found is the one shown.
    if (options.error.empty() && logouts > 1)
        options.error = "--logout given twice";
    if (options.error.empty() && showTokens > 1)
        options.error = "--show-token given twice";
    if (!options.error.empty()) {
        err << "quenmark-cli: " << options.error << "\n"
            << "usage: quenmark-cli session [--logout | --show-token] [--config PATH]\n"
               "                           [--endpoint URL] [--api-key KEY | --api-key-file "
               "PATH]\n";
        return 2;
    }
    if (const auto problem = ConfigProblem(options)) {
        err << "quenmark-cli: " << *problem << '\n';
        return 2;
    }
    ServiceSession session(ApplyServiceOptions(options, exeDir), {.keepAcrossRuns = true});
    if (logouts == 1) {
        const EndedSession ended = session.EndKept();
        if (ended.failure) {
            err << FailureLine(*ended.failure) << '\n'
                << "quenmark-cli: the kept session was forgotten here; the service ends it "
                   "within a day\n";
            return 1;
        }
        // Having no kept session counts as success too, so a script can run --logout without
        // knowing whether one exists.
        out << (ended.kept ? "Logged out: the kept session has ended.\n"
                           : "No kept session: nothing to end.\n");
        return 0;
    }

    // The panel's texts: each one replaced only once its value was read.
    std::string lines[5] = {std::string(kTokenNoneText), std::string(kStatusNotConnectedText),
                            std::string(kCheckedClientIpText), std::string(kDownloadLimitText),
                            std::string(kDownloadCountText)};
    const LogInFields logIn = session.Start();
    // As the window shows it: with a key and no account there is no token,
    // and that is a working session.
    const bool anonymous = session.Anonymous();
    if (logIn.failure)
        lines[1] = NotConnectedText(*logIn.failure);
    if (anonymous)
        lines[0] = kAnonymousTokenText;
    else if (logIn.token)
        lines[0] = TokenText(showTokens == 1 ? *logIn.token : TerminalToken(*logIn.token));
    // A status text from the service replaces the failure text set above when both are there.
    if (logIn.status)
        lines[1] = StatusText(*logIn.status);
    DownloadInfoTexts info;
    // Download info is asked for only after a complete log-in; otherwise `info` stays as
    // constructed and the last three lines keep their placeholders.
    if (logIn.Complete()) {
        info = session.RefreshPanel();
        const PanelLines panel = session.PanelFor(info);
        if (panel.checkedBy)
            lines[2] = *panel.checkedBy;
        if (panel.limit)
            lines[3] = *panel.limit;
        if (panel.count)
            lines[4] = *panel.count;
    }
    for (const auto& line : lines)
        out << TerminalText(line) << '\n';
    out.flush();

    // Copied before Close, so the test for a refused log-in below sees the token the log-in gave.
    const std::string token = session.Token();
    if (!token.empty())
        session.Close({});

    if (logIn.failure) {
        err << FailureLine(*logIn.failure) << '\n';
        return 1;
    }
    if (!logIn.Complete()) {
        err << "quenmark-cli: the service's answer to the log-in could not be read\n";
        return 1;
    }
    // The REST service with a key and no account has no token: the key
    // worked, and searches and downloads run without an account.
    if (anonymous) {
        err << "quenmark-cli: an anonymous session: the API key works; no account is set, so "
               "downloads count against this address's daily limit\n";
        if (info.failure) {
            err << FailureLine(*info.failure) << '\n';
            return 1;
        }
        return 0;
    }
    if (token.empty()) {
        err << "quenmark-cli: the service refused the log-in (" << TerminalText(*logIn.status)
            << ")\n";
        return 1;
    }
    if (info.failure) {
        err << FailureLine(*info.failure) << '\n';
        return 1;
    }
    if (!info.Complete()) {
        err << "quenmark-cli: the download info could not be read\n";
        return 1;
    }
    return 0;
}

} // namespace quenmark::cli
