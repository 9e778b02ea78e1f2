/*
 * Runs quenmark-cli to fit a saved subtitle to its movie and turns the answer into a notice.
 * BackgroundFits::Start records a job and queues a task; the task calls FitBesideMovie on the
 * pool's thread, and the outcome comes back as a queued call to Deliver, which ends the job and
 * hands it to the caller. The job table is touched only by Start, Deliver and the destructor, on
 * the object's own thread. The worker shares nothing of a job but its stop flag.
 */
#include "app/FitNotice.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QProcess>

#include <cstdlib>
#include <utility>

namespace quenmark {

namespace {

// Long enough for the analysis of a long film on a slow machine; a fit that
// takes longer is stopped and says so.
constexpr int kMaxFitMs = 10 * 60 * 1000;
// Also the longest a set stop flag goes unnoticed while the process runs.
constexpr int kPollMs = 100;
// One line of JSON a subtitle; anything far larger is not quenmark-cli's.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// The reason becomes part of the sentence, so the notice reads "Saved a.srt: its fit cannot be
// told: quenmark-cli could not be started". Not being marked as written, it offers no undo.
BesideMovieFit CannotTell(const std::filesystem::path& subtitle, const std::string& reason) {
    return {subtitle, "its fit cannot be told: " + reason, false};
}

} // namespace

// An empty QUENMARK_CLI counts as unset. For a program in /x/app the candidates are
// /x/app/quenmark-cli and /x/cli/quenmark-cli. When neither is a file the first is returned all
// the same, so that starting it fails and FitBesideMovie reports that.
std::filesystem::path FitProgram() {
    if (const char* named = std::getenv("QUENMARK_CLI"); named != nullptr && *named != 0)
        return named;
    const std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString();
    std::error_code error;
    for (const std::filesystem::path& candidate :
         {dir / "quenmark-cli", dir.parent_path() / "cli" / "quenmark-cli"}) {
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return dir / "quenmark-cli";
}

// Only the first line counts; without a line break the whole output is taken. Text that is no JSON
// object, or an object without a sentence, gives the "cannot be told" outcome.
BesideMovieFit ReadFitAnswer(const std::filesystem::path& subtitle, const std::string& output) {
    const auto line = output.substr(0, output.find('\n'));
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    if (!document.isObject())
        return CannotTell(subtitle, "quenmark-cli gave no answer");
    const QJsonObject answer = document.object();
    // A missing "film" counts as true, so only an explicit false silences the notice.
    if (!answer.value(QStringLiteral("film")).toBool(true))
        return {subtitle, std::nullopt, false};
    const QString sentence = answer.value(QStringLiteral("sentence")).toString();
    if (sentence.isEmpty())
        return CannotTell(subtitle, "quenmark-cli gave no answer");
    return {subtitle, sentence.toStdString(), answer.value(QStringLiteral("written")).toBool()};
}

BesideMovieFit FitBesideMovie(const std::filesystem::path& movie,
                              const std::filesystem::path& subtitle,
                              const std::atomic<bool>& stop) {
    if (stop)
        return {subtitle, std::nullopt, false};
    QProcess fit;
    fit.setProcessChannelMode(QProcess::SeparateChannels);
    fit.setStandardInputFile(QProcess::nullDevice());
    fit.setStandardErrorFile(QProcess::nullDevice());
    fit.start(QString::fromStdString(FitProgram().string()),
              {QStringLiteral("fit"), QStringLiteral("--json"), QStringLiteral("--"),
               QString::fromStdString(movie.string()), QString::fromStdString(subtitle.string())});
    if (!fit.waitForStarted())
        return CannotTell(subtitle, "quenmark-cli could not be started");
    QByteArray output;
    // Polls instead of waiting once, so that the stop flag, the time limit and the size of the
    // output are looked at while the process runs. 600000 ms in steps of 100 makes about 6000
    // rounds.
    for (int waited = 0; !fit.waitForFinished(kPollMs); waited += kPollMs) {
        output += fit.readAllStandardOutput();
        if (stop || waited >= kMaxFitMs || output.size() > kMaxAnswerBytes) {
            fit.kill();
            // The killed process should be gone before this returns, since the next task in the
            // pool may be a fit of the same file.
            fit.waitForFinished();
            if (stop)
                return {subtitle, std::nullopt, false};
            return CannotTell(subtitle, "the fit took too long");
        }
    }
    // Takes what arrived between the last poll and the end of the process.
    output += fit.readAllStandardOutput();
    // A stop set during the last poll still wins: without a sentence there is no notice.
    if (stop)
        return {subtitle, std::nullopt, false};
    return ReadFitAnswer(subtitle, output.left(kMaxAnswerBytes).toStdString());
}

std::optional<std::string> FitNoticeText(const BesideMovieFit& fit) {
    if (!fit.sentence)
        return std::nullopt;
    const std::string name = fit.subtitle.filename().string();
    return "Saved " + name + (fit.written ? " and " : ": ") + *fit.sentence;
}

bool FitCanBeUndone(const BesideMovieFit& fit) {
    return fit.written;
}

// One thread makes the fits run one after another, so a fit replaced by a newer one has ended
// before the newer one starts.
BackgroundFits::BackgroundFits(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(1);
}

BackgroundFits::~BackgroundFits() {
    // A fit still waiting never starts; the one running writes nothing once
    // its analysis is over, and the window goes only after it.
    for (auto& [id, job] : jobs_)
        job.stop->store(true);
    pool_.clear();
    pool_.waitForDone();
}

void BackgroundFits::Start(const std::filesystem::path& movie,
                           const std::filesystem::path& subtitle, BusyAnimation::Work work,
                           Done done) {
    // The replaced job stays in the table until its own outcome is delivered, so its animation
    // work and its callback still end in the usual way.
    for (auto& [id, job] : jobs_)
        if (job.subtitle == subtitle)
            job.stop->store(true);
    const unsigned long long id = nextId_++;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    jobs_.emplace(id, Job{std::move(work), std::move(done), subtitle, stop});
    // `this` outlives the task: the destructor waits for it. Events posted to
    // an object that goes are dropped with it.
    pool_.start([this, id, movie, subtitle, stop] {
        BesideMovieFit fit = FitBesideMovie(movie, subtitle, *stop);
        QMetaObject::invokeMethod(
            this, [this, id, fit = std::move(fit)] { Deliver(id, fit); }, Qt::QueuedConnection);
    });
}

void BackgroundFits::Deliver(unsigned long long id, const BesideMovieFit& fit) {
    const auto found = jobs_.find(id);
    if (found == jobs_.end())
        return;
    // The callback is moved out first because erasing destroys the job that holds it. With the
    // entry gone before the call, the callback may itself start another fit.
    const Done done = std::move(found->second.done);
    jobs_.erase(found); // its work ends: the animation may stop
    if (done)
        done(fit);
}

} // namespace quenmark
