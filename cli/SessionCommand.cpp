#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/TerminalText.h"

#include "workflow/Session.h"

#include <ostream>

namespace quenmark::cli {

int SessionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& exeDir) {
    const ParsedOptions options = ParseOptions(args, kServiceOptions);
    if (!options.error.empty()) {
        err << "quenmark-cli: " << options.error << "\n"
            << "usage: quenmark-cli session [--config PATH] [--endpoint URL]\n"
               "                           [--api-key KEY | --api-key-file PATH]\n";
        return 2;
    }
    if (const auto problem = ConfigProblem(options)) {
        err << "quenmark-cli: " << *problem << '\n';
        return 2;
    }
    const ServiceSettings settings = ApplyServiceOptions(options, exeDir);
    const auto service = MakeSubtitleService(settings);

    // The panel's texts: each one replaced only once its value was read.
    std::string lines[5] = {std::string(kTokenNoneText), std::string(kStatusNotConnectedText),
                            std::string(kCheckedClientIpText), std::string(kDownloadLimitText),
                            std::string(kDownloadCountText)};
    const LogInFields logIn = LogIn(*service, settings.username, settings.password);
    if (logIn.failure)
        lines[1] = NotConnectedText(*logIn.failure);
    if (logIn.token)
        lines[0] = TokenText(*logIn.token);
    if (logIn.status)
        lines[1] = StatusText(*logIn.status);
    DownloadInfoTexts info;
    if (logIn.Complete()) {
        info = RefreshDownloadInfo(*service, *logIn.token);
        if (info.checkedBy)
            lines[2] = *info.checkedBy;
        if (info.limit)
            lines[3] = *info.limit;
        if (info.count)
            lines[4] = *info.count;
    }
    for (const auto& line : lines)
        out << TerminalText(line) << '\n';
    out.flush();

    const std::string token = logIn.token.value_or("");
    if (!token.empty())
        LogOut(*service, token);

    if (logIn.failure) {
        err << FailureLine(*logIn.failure) << '\n';
        return 1;
    }
    if (!logIn.Complete()) {
        err << "quenmark-cli: the service's answer to the log-in could not be read\n";
        return 1;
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
