#pragma once

#include "app/BusyAnimation.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The fit of a subtitle the window saved beside its movie: run by
// quenmark-cli in a process of its own, so the window neither loads FFmpeg
// (a fifth of its start) nor shares a process with a decoder reading what
// came from the network; its outcome told in the download's notice.
namespace quenmark {

// What a fit beside a movie came to. No sentence when the movie file holds
// no film at all (FFmpeg finds nothing in it, or it is empty): nothing to
// fit to.
struct BesideMovieFit {
    std::filesystem::path subtitle;
    std::optional<std::string> sentence; // as FitOutcomeSentence says it
    bool written = false;                // the fitted text replaced the file
};

// The quenmark-cli the window runs: QUENMARK_CLI when set, else the one
// beside the program (the package's /usr/bin), else the build tree's.
std::filesystem::path FitProgram();

// The fit of `subtitle` to `movie`, as the window runs it: `quenmark-cli fit
// --json`. When `stop` is set before it ends, it is stopped: the analysis
// is its long part, and a stopped fit writes nothing (its write is atomic
// and comes last). Blocks; raises nothing.
BesideMovieFit FitBesideMovie(const std::filesystem::path& movie,
                              const std::filesystem::path& subtitle, const std::atomic<bool>& stop);

// What `quenmark-cli fit --json` printed, as the window takes it.
BesideMovieFit ReadFitAnswer(const std::filesystem::path& subtitle, const std::string& output);

// The notice after a fit: "Saved NAME and fitted its timing (+2.4 s)",
// "Saved NAME: it fits as it is", "Saved NAME: " and any other outcome;
// nullopt when there was nothing to fit to.
std::optional<std::string> FitNoticeText(const BesideMovieFit& fit);

// True when the fit wrote the file, so the notice offers to undo it.
bool FitCanBeUndone(const BesideMovieFit& fit);

// The fits the window started, one at a time on a thread of their own (the
// analysis uses the cores itself). Each holds a piece of the busy
// animation's work until its outcome is delivered on the window's thread.
// A fit started for a file whose earlier fit is not done stops that one, so
// it cannot write the old download's text over the new one. Going away stops
// what has not been written yet and waits for the fit that runs, so no
// thread outlives the window.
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

private:
    struct Job {
        BusyAnimation::Work work;
        Done done;
        std::filesystem::path subtitle;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    void Deliver(unsigned long long id, const BesideMovieFit& fit);

    std::map<unsigned long long, Job> jobs_;
    unsigned long long nextId_ = 0;
    QThreadPool pool_;
};

} // namespace quenmark
