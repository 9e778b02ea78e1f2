#include "cli/CliOptions.h"
#include "cli/Fetch.h"
#include "cli/FitText.h"
#include "cli/TerminalText.h"

#include "movie/MovieHash.h"
#include "platform/AtomicSave.h"
#include "platform/FileDescriptor.h"
#include "platform/JsonText.h"
#include "platform/TextRules.h"
#include "workflow/Download.h"
#include "workflow/FetchChoice.h"
#include "workflow/FitStep.h"
#include "workflow/ServiceSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>

namespace quenmark::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kBarWidth = 30;

// How one movie went: the status word of its line.
enum class MovieStatus { Saved, Skipped, DryRun, None, Failed, Quota };

std::string_view Word(MovieStatus status) {
    switch (status) {
    case MovieStatus::Saved:
        return "saved";
    case MovieStatus::Skipped:
        return "skipped";
    case MovieStatus::DryRun:
        return "dry-run";
    case MovieStatus::None:
        return "none";
    case MovieStatus::Failed:
        return "failed";
    case MovieStatus::Quota:
        return "quota";
    }
    return "failed";
}

// The fit of one saved language.
struct LanguageFit {
    std::string language;
    FitReport fit;
};

struct MovieReport {
    MovieStatus status = MovieStatus::None;
    std::vector<std::string> languages; // saved (or would be saved)
    std::vector<std::string> skipped;   // there already
    std::vector<std::string> missing;   // searched for, and none found
    std::vector<std::string> files;     // their paths
    std::vector<std::string> byTitle;   // languages found by the file name, not the hash
    std::string problem;
    bool complete = false; // every language asked for is there now
    std::vector<LanguageFit> fits;
};

// A subtitle this run just saved, whole.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// "fitted +2.4 s", "fits as it is", "does not fit this movie", "cannot tell".
std::string FitWords(const FitReport& report) {
    const fit::FitOutcome& outcome = report.outcome;
    if (outcome.verdict != fit::Verdict::Fitted)
        return std::string(fit::VerdictText(outcome.verdict));
    if (!report.written)
        return "cannot tell";
    char offset[40];
    std::snprintf(offset, sizeof offset, "%+.1f", outcome.offsetSeconds);
    return "fitted " + std::string(offset) + " s";
}

std::string FitsText(const std::vector<LanguageFit>& fits) {
    std::string text;
    for (const auto& [language, report] : fits)
        text += (text.empty() ? " (" : "; ") + language + ": " + FitWords(report);
    return text.empty() ? text : text + ")";
}

std::string FitsJson(const std::vector<LanguageFit>& fits) {
    std::string json;
    for (const auto& [language, report] : fits)
        json +=
            (json.empty() ? "" : ",") + JsonQuoted(language) + ":{" + FitJsonMembers(report) + "}";
    return "{" + json + "}";
}

// An empty list becomes "-", so that the plain line keeps its three columns; {"hu", "en"} gives
// "hu,en".
std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ",") + item;
    return out.empty() ? "-" : out;
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items)
        out += (out.size() > 1 ? "," : "") + JsonQuoted(item);
    return out + "]";
}

void PrintLine(std::ostream& out, const fs::path& movie, const MovieReport& report, bool json) {
    if (json) {
        out << "{\"status\":" << JsonQuoted(Word(report.status))
            << ",\"languages\":" << JsonList(report.languages)
            << ",\"path\":" << JsonQuoted(movie.string()) << ",\"files\":" << JsonList(report.files)
            << ",\"by_title\":" << JsonList(report.byTitle)
            << ",\"missing\":" << JsonList(report.missing);
        if (!report.problem.empty())
            out << ",\"problem\":" << JsonQuoted(TerminalText(report.problem));
        if (!report.fits.empty())
            out << ",\"fit\":" << FitsJson(report.fits);
        out << "}\n";
    } else {
        out << Word(report.status) << ' ' << Joined(report.languages) << ' '
            << TerminalText(movie.string()) << FitsText(report.fits) << '\n';
    }
    out.flush();
}

// Only on a terminal: a log or a pipe keeps the result lines and notes alone.
void Progress(std::ostream& err, bool bar, std::size_t done, std::size_t total,
              const fs::path& movie) {
    if (!bar)
        return;
    const int filled = total == 0 ? 0 : static_cast<int>(done * kBarWidth / total);
    std::string name = TerminalText(movie.filename().string());
    if (name.size() > 40)
        name = name.substr(0, 37) + "...";
    err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] " << done << '/'
        << total << ' ' << name << "\033[K" << std::flush;
}

// A failure of the way to a host or of what it sent: the next movie's
// download from that host would most likely meet it again.
bool TransportFailure(FailureKind kind) {
    switch (kind) {
    case FailureKind::NameResolution:
    case FailureKind::ConnectRefused:
    case FailureKind::ConnectTimeOut:
    case FailureKind::Tls:
    case FailureKind::TooLarge:
    case FailureKind::NotGzip:
    case FailureKind::BadAnswer:
    case FailureKind::ReadTimeOut:
    case FailureKind::ConnectionLost:
    case FailureKind::TookTooLong:
        return true;
    default:
        return false;
    }
}

// Holds an exclusive lock on the movie file while it lives, so that two runs
// over one folder take each movie in turn: the second finds the first's
// subtitle saved instead of spending a download on it too. A movie that
// cannot be opened is not locked (its hash fails anyway).
class MovieLock {
public:
    explicit MovieLock(const fs::path& movie)
        : fd_(::open(movie.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_)
            while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }

private:
    FileDescriptor fd_;
};

class Fetcher {
public:
    Fetcher(const FetchPlan& plan, std::ostream& out, std::ostream& err)
        : plan_(plan), out_(out), err_(err), session_(plan.settings, {.keepAcrossRuns = true}) {}

    int Run();

private:
    MovieReport Fetch(const fs::path& movie);
    // Downloads the choice and fits it; while it does not fit, the next
    // candidates as --try-next allows. False when the movie is done for
    // (the report says why); a failed download leaves `report.problem`.
    bool SaveChoice(const fs::path& movie, const SubtitleChoice& choice, MovieReport& report,
                    bool& failed);
    // A note on standard error, on a line of its own even while the bar shows.
    std::ostream& Note();
    // Fails the movie with the reason; a refused key also ends the run.
    MovieReport& Fail(MovieReport& report, const CallFailure& failure);
    bool EnsureLoggedIn();

    const FetchPlan& plan_;
    std::ostream& out_;
    std::ostream& err_;
    ServiceSession session_;
    bool loggedIn_ = false; // the log-in went through (or was refused: fetch goes on without one)
    std::optional<CallFailure> logInFailure_;
    std::optional<CallFailure> quota_; // set when the day's downloads ran out
    // Set when the service refused the API key, could not be reached at all,
    // or brought no answer to the log-in: every later call would end the same way.
    std::optional<CallFailure> keyRefused_;
    // The last download's transport failure and its movie; set when the
    // movie after it failed on the same host the same way, which stops the
    // run: every movie spends a download before its link fails.
    std::optional<CallFailure> lastTransport_;
    fs::path lastTransportMovie_;
    std::optional<CallFailure> hostFailing_;
    std::optional<CallFailure> unreachable_;
    DownloadQuota lastQuota_;
    int downloads_ = 0;
};

std::ostream& Fetcher::Note() {
    if (plan_.progressBar)
        err_ << "\r\033[K";
    return err_ << "quenmark-cli: ";
}

// No service at that address, or none reachable from here.
bool Unreachable(const CallFailure& failure) {
    switch (failure.kind) {
    case FailureKind::BadEndpoint:
    case FailureKind::NameResolution:
    case FailureKind::ConnectRefused:
    case FailureKind::ConnectTimeOut:
    case FailureKind::Tls:
        return true;
    default:
        return false;
    }
}

MovieReport& Fetcher::Fail(MovieReport& report, const CallFailure& failure) {
    report.status = MovieStatus::Failed;
    report.problem = failure.Line();
    if (failure.kind == FailureKind::ApiKeyRefused)
        keyRefused_ = failure;
    else if (Unreachable(failure))
        unreachable_ = failure;
    return report;
}

bool Fetcher::EnsureLoggedIn() {
    if (loggedIn_)
        return true;
    if (logInFailure_)
        return false;
    const LogInFields logIn = session_.Start();
    if (logIn.failure) {
        logInFailure_ = logIn.failure;
        return false;
    }
    loggedIn_ = true;
    if (session_.Kind() == SessionKind::Refused)
        Note() << "not logged in (" << TerminalText(logIn.status.value_or("no status"))
               << "); fetching without a session\n";
    return true;
}

MovieReport Fetcher::Fetch(const fs::path& movie) {
    const MovieLock lock(movie);
    MovieReport report;
    std::vector<FetchLanguage> wanted;
    for (const auto& language : plan_.languages)
        if (plan_.force || !HasSubtitle(movie, language.iso))
            wanted.push_back(language);
        else
            report.skipped.push_back(language.iso);
    if (wanted.empty()) {
        report.status = MovieStatus::Skipped;
        report.complete = true;
        return report;
    }
    std::int64_t size = 0;
    std::string hash;
    try {
        GetMovieHash(movie.string(), size, hash);
    } catch (const std::exception& e) {
        report.status = MovieStatus::Failed;
        // The line names the movie already.
        const std::string prefix = "Cannot open file \"" + movie.string() + "\". ";
        report.problem = e.what();
        if (report.problem.rfind(prefix, 0) == 0)
            report.problem = "cannot open: " + report.problem.substr(prefix.size());
        return report;
    }
    if (hash.empty()) {
        // The line names the movie already.
        report.status = MovieStatus::Failed;
        report.problem = "no such file";
        return report;
    }
    if (!EnsureLoggedIn()) {
        // The log-in is tried once: every later movie would fail the same way.
        Fail(report, *logInFailure_);
        if (!keyRefused_)
            unreachable_ = logInFailure_;
        return report;
    }
    const SubtitleChoices choices =
        ChooseSubtitles(session_.Service(), {movie, hash, size}, wanted, plan_.hearingImpaired);
    // A search that failed found nothing, but says nothing about the
    // subtitles there are: the movie failed, not "none".
    if (choices.failure) {
        Fail(report, *choices.failure);
        if (keyRefused_ || choices.chosen.empty())
            return report;
    } else if (!choices.problem.empty()) {
        report.status = MovieStatus::Failed;
        report.problem = choices.problem;
        if (choices.chosen.empty())
            return report;
    }
    for (const NoChoice& none : choices.none)
        if (none.why == NoChoiceReason::NotFound)
            report.missing.push_back(none.language.iso);
    for (const auto& choice : choices.chosen)
        if (choice.byTitle) {
            report.byTitle.push_back(choice.language.iso);
            Note() << TerminalText(movie.string()) << ": no hash match for " << choice.language.iso
                   << "; found by the file name\n";
        }
    bool failed = false;
    for (const SubtitleChoice& choice : choices.chosen) {
        const FetchLanguage& language = choice.language;
        const AnswerRow& row = choice.row;
        if (plan_.dryRun) {
            report.languages.push_back(language.iso);
            report.files.push_back(
                MovieSubtitlePath(movie, row.request, plan_.settings.subFormat).string());
            continue;
        }
        if (!SaveChoice(movie, choice, report, failed))
            return report;
    }
    // A failed title search left the reason already.
    failed = failed || report.status == MovieStatus::Failed;
    report.complete = !failed && choices.chosen.size() == wanted.size();
    if (failed)
        report.status = MovieStatus::Failed;
    else if (choices.chosen.empty())
        report.status = MovieStatus::None;
    else
        report.status = plan_.dryRun ? MovieStatus::DryRun : MovieStatus::Saved;
    return report;
}

bool Fetcher::SaveChoice(const fs::path& movie, const SubtitleChoice& choice, MovieReport& report,
                         bool& failed) {
    std::vector<const AnswerRow*> candidates{&choice.row};
    if (plan_.fit)
        for (std::size_t i = 0; i < choice.next.size() && static_cast<int>(i) < plan_.tryNext; ++i)
            candidates.push_back(&choice.next[i]);
    std::vector<fs::path> saved; // by this run, in order
    std::string firstBytes;      // the first candidate's, put back when none fits
    std::optional<FitReport> fitted;
    std::optional<FitReport> firstFit;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const AnswerRow& row = *candidates[i];
        DownloadTarget target;
        target.movie = movie;
        const fs::path path = MovieSubtitlePath(movie, row.request, plan_.settings.subFormat);
        target.replace = plan_.force || std::find(saved.begin(), saved.end(), path) != saved.end();
        const DownloadOutcome outcome = session_.Download(row.request, target);
        if (outcome.failure && TransportFailure(outcome.failure->kind)) {
            const CallFailure& now = *outcome.failure;
            if (lastTransport_ && lastTransportMovie_ != movie &&
                lastTransport_->host == now.host && lastTransport_->kind == now.kind) {
                hostFailing_ = now;
                if (i == 0) {
                    report.status = MovieStatus::Failed;
                    report.problem = now.Line();
                    return false;
                }
                break; // the first stays, as it was
            }
            lastTransport_ = now;
            lastTransportMovie_ = movie;
        } else if (outcome.failure || outcome.status == DownloadStatus::Saved) {
            lastTransport_.reset();
        }
        if (outcome.status == DownloadStatus::Saved && !outcome.note.empty())
            Note() << TerminalText(outcome.path.string()) << ": " << TerminalText(outcome.note)
                   << '\n';
        if (outcome.status != DownloadStatus::Saved) {
            if (outcome.failure && outcome.failure->kind == FailureKind::QuotaExhausted) {
                quota_ = outcome.failure;
                if (i == 0) {
                    report.status = MovieStatus::Quota;
                    report.problem = outcome.failure->Line();
                    return false;
                }
            } else if (outcome.failure && outcome.failure->kind == FailureKind::ApiKeyRefused) {
                if (i == 0) {
                    Fail(report, *outcome.failure);
                    return false;
                }
                keyRefused_ = outcome.failure;
            } else if (i == 0) {
                failed = true;
                report.problem = outcome.status == DownloadStatus::Exists
                                     ? outcome.path.string() + " already exists"
                                 : outcome.failure ? outcome.failure->Line()
                                                   : outcome.problem;
                return true;
            }
            break; // the first stays, as it was
        }
        ++downloads_;
        lastQuota_ = outcome.quota;
        saved.push_back(outcome.path);
        if (!plan_.fit)
            break;
        fitted = FitSubtitleFile(movie, outcome.path);
        if (fitted->outcome.verdict != fit::Verdict::DoesNotFit)
            break;
        if (i == 0 && candidates.size() > 1) {
            firstFit = fitted;
            firstBytes = FileBytes(outcome.path);
        }
        if (i + 1 < candidates.size())
            Note() << TerminalText(outcome.path.string())
                   << ": does not fit this movie; trying the next subtitle\n";
    }
    // One subtitle per language stays: the one that fits, else the first.
    const bool fits = fitted && fitted->outcome.verdict != fit::Verdict::DoesNotFit;
    fs::path kept = fits ? saved.back() : saved.front();
    if (!fits && saved.size() > 1) {
        if (const auto problem = SaveFileAtomically(saved.front(), firstBytes, true))
            Note() << TerminalText(problem->message) << '\n';
        fitted = firstFit;
    }
    for (const fs::path& path : saved)
        if (path != kept) {
            std::error_code error;
            fs::remove(path, error);
        }
    report.languages.push_back(choice.language.iso);
    report.files.push_back(kept.string());
    if (fitted)
        report.fits.push_back({choice.language.iso, *fitted});
    return true;
}

int Fetcher::Run() {
    const std::size_t total = plan_.movies.size();
    if (total == 0)
        err_ << "quenmark-cli: no movie files found\n";
    std::size_t done = 0;
    std::size_t complete = 0;
    // Per movie and language asked for: saved, skipped, dry-run, without
    // subtitles, failed (the rest, whatever stopped them).
    std::array<std::size_t, 5> counts{};
    for (const auto& movie : plan_.movies) {
        Progress(err_, plan_.progressBar, done, total, movie);
        const MovieReport report = Fetch(movie);
        if (plan_.progressBar)
            err_ << "\r\033[K";
        // A refused key or a service out of reach is said once, when the run stops.
        if (!report.problem.empty() && !keyRefused_ && !unreachable_)
            err_ << "quenmark-cli: " << TerminalText(movie.string()) << ": "
                 << TerminalText(report.problem) << '\n';
        if (!report.missing.empty())
            err_ << "quenmark-cli: " << TerminalText(movie.string()) << ": no subtitle in "
                 << Joined(report.missing) << '\n';
        PrintLine(out_, movie, report, plan_.json);
        const std::size_t doneHere = report.languages.size();
        counts[plan_.dryRun ? 2 : 0] += doneHere;
        counts[1] += report.skipped.size();
        counts[3] += report.missing.size();
        const std::size_t accounted = doneHere + report.skipped.size() + report.missing.size();
        counts[4] += plan_.languages.size() > accounted ? plan_.languages.size() - accounted : 0;
        ++done;
        complete += report.complete ? 1 : 0;
        if (quota_ || keyRefused_ || hostFailing_ || unreachable_)
            break;
    }
    if (loggedIn_ && !session_.Token().empty())
        session_.Close({});
    const std::size_t languages = plan_.languages.size();
    err_ << "quenmark-cli: " << total << (total == 1 ? " file" : " files") << " in " << languages
         << (languages == 1 ? " language: " : " languages: ") << counts[0] << " saved, "
         << counts[1] << " skipped, " << counts[2] << " dry-run, " << counts[3]
         << " without subtitles, " << counts[4] << " failed; " << downloads_
         << (downloads_ == 1 ? " download" : " downloads");
    if (lastQuota_.remaining)
        err_ << ", " << *lastQuota_.remaining << " left today";
    err_ << '\n';
    if (quota_) {
        const std::size_t left = total - done + 1;
        err_ << "quenmark-cli: stopped: " << TerminalText(quota_->Reason()) << "; " << left
             << (left == 1 ? " file" : " files") << " left, run again then to go on\n";
    }
    if (keyRefused_ || unreachable_) {
        const std::size_t left = total - done;
        err_ << "quenmark-cli: stopped: ";
        if (keyRefused_)
            err_ << TerminalText(keyRefused_->Line())
                 << "; check the API key (ApiKey in config.ini, --api-key or --api-key-file)";
        else
            err_ << TerminalText(unreachable_->Line())
                 << "; check the network connection and the endpoint";
        if (left > 0)
            err_ << "; " << left << (left == 1 ? " file" : " files") << " not tried";
        err_ << '\n';
    }
    if (hostFailing_ && total > done) {
        const std::size_t left = total - done;
        err_ << "quenmark-cli: stopped: two movies in a row failed the same way, "
             << TerminalText(hostFailing_->Line()) << "; " << left
             << (left == 1 ? " file" : " files") << " not tried, run again later to go on\n";
    }
    return complete == total ? 0 : 1;
}

} // namespace

int RunFetch(const FetchPlan& plan, std::ostream& out, std::ostream& err) {
    Fetcher fetcher(plan, out, err);
    return fetcher.Run();
}

} // namespace quenmark::cli
