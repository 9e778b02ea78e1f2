#include "app/FitNotice.h"

#include "fit/MovieAudio.h"

#include <QMetaObject>

#include <exception>
#include <utility>
#include <variant>

namespace quenmark {

namespace {

FitReport FailedFit(const std::filesystem::path& subtitle, const std::string& reason) {
    FitReport report;
    report.subtitle = subtitle;
    report.error = reason;
    report.outcome.reason = reason;
    return report;
}

} // namespace

BesideMovieFit FitBesideMovie(const std::filesystem::path& movie,
                              const std::filesystem::path& subtitle,
                              const std::atomic<bool>& stop) {
    BesideMovieFit fit{subtitle, std::nullopt};
    try {
        // The analysis is the long part, and it is kept: the fit after it
        // reads the kept profile.
        const auto profile = MovieProfile(movie);
        if (stop)
            return fit;
        if (const auto* problem = std::get_if<fit::MediaError>(&profile)) {
            if (problem->problem == fit::MediaProblem::NotMedia ||
                problem->problem == fit::MediaProblem::Empty)
                return fit;
            // Analysing again would meet the same problem.
            fit.report = FailedFit(subtitle, problem->message);
            return fit;
        }
        fit.report = FitSubtitleFile(movie, subtitle);
    } catch (const std::exception& e) {
        fit.report = FailedFit(subtitle, e.what());
    }
    return fit;
}

std::optional<std::string> FitNoticeText(const BesideMovieFit& fit) {
    if (!fit.report)
        return std::nullopt;
    const std::string name = fit.subtitle.filename().string();
    const std::string sentence = FitOutcomeSentence(*fit.report);
    return "Saved " + name + (fit.report->written ? " and " : ": ") + sentence;
}

bool FitCanBeUndone(const BesideMovieFit& fit) {
    return fit.report && fit.report->written;
}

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
    const Done done = std::move(found->second.done);
    jobs_.erase(found); // its work ends: the animation may stop
    if (done)
        done(fit);
}

} // namespace quenmark
