#pragma once

#include "app/BusyAnimation.h"
#include "workflow/FitStep.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The fit of a subtitle the window saved beside its movie: run away from the
// window's thread, its outcome told in the download's notice.
namespace quenmark {

// What a fit beside a movie came to. No report when the movie file holds no
// film at all (FFmpeg finds nothing in it, or it is empty): nothing to fit to.
struct BesideMovieFit {
    std::filesystem::path subtitle;
    std::optional<FitReport> report;
};

// The fit of `subtitle` to `movie`, as the window runs it: the movie is
// analysed (or its kept profile read) first, and when `stop` is set by then
// nothing is written, since nobody would be told. Blocks; raises nothing.
BesideMovieFit FitBesideMovie(const std::filesystem::path& movie,
                              const std::filesystem::path& subtitle, const std::atomic<bool>& stop);

// The notice after a fit: "Saved NAME and fitted its timing (+2.4 s)",
// "Saved NAME: it fits as it is", "Saved NAME: " and any other outcome;
// nullopt when there was nothing to fit to.
std::optional<std::string> FitNoticeText(const BesideMovieFit& fit);

// True when the fit wrote the file, so the notice offers to undo it.
bool FitCanBeUndone(const BesideMovieFit& fit);

// The fits the window started, one at a time on a thread of their own (the
// analysis uses the cores itself). Each holds a piece of the busy
// animation's work until its outcome is delivered on the window's thread.
// Going away stops what has not been written yet and waits for the fit that
// runs, so no thread outlives the window.
class BackgroundFits final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundFits)

public:
    using Done = std::function<void(const BesideMovieFit&)>;

    explicit BackgroundFits(QObject* parent);
    ~BackgroundFits() override;

    // `done` runs on this object's thread, and only while it lives.
    void Start(const std::filesystem::path& movie, const std::filesystem::path& subtitle,
               BusyAnimation::Work work, Done done);
    // Fits started and not delivered yet.
    int Running() const { return static_cast<int>(jobs_.size()); }

private:
    struct Job {
        BusyAnimation::Work work;
        Done done;
    };
    void Deliver(unsigned long long id, const BesideMovieFit& fit);

    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::map<unsigned long long, Job> jobs_;
    unsigned long long nextId_ = 0;
    QThreadPool pool_;
};

} // namespace quenmark
