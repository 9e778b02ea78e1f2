#include "keyring/Keyring.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace quenmark {

namespace {

// A Qt application for the jobs' signals when the program has none.
void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "quenmark";
    static char* argv[] = {name, nullptr};
    // Never destroyed: it must outlive every static that Qt tears down at exit.
    static const auto* application = new QCoreApplication(argc, argv);
    static_cast<void>(application);
}

// Runs the job to its end (or the time limit); true when it finished.
bool Run(QKeychain::Job& job, std::chrono::milliseconds timeout) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

} // namespace

Keyring::Keyring(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::optional<std::string> Keyring::Read(const std::string& name) {
    EnsureApplication();
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kKeyringService));
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(name));
    if (!Run(job, timeout_)) {
        lastError_ = "the keyring did not answer";
        return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        lastError_ = job.errorString().toStdString();
        return std::nullopt;
    }
    lastError_.clear();
    return job.textData().toStdString();
}

bool Keyring::Write(const std::string& name, const std::string& value) {
    EnsureApplication();
    QKeychain::WritePasswordJob job(QString::fromLatin1(kKeyringService));
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(name));
    job.setTextData(QString::fromStdString(value));
    if (!Run(job, timeout_)) {
        lastError_ = "the keyring did not answer";
        return false;
    }
    lastError_ =
        job.error() == QKeychain::NoError ? std::string() : job.errorString().toStdString();
    return job.error() == QKeychain::NoError;
}

bool Keyring::Remove(const std::string& name) {
    EnsureApplication();
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kKeyringService));
    job.setInsecureFallback(false);
    job.setKey(QString::fromStdString(name));
    if (!Run(job, timeout_)) {
        lastError_ = "the keyring did not answer";
        return false;
    }
    // An entry that was never there is gone all the same.
    const bool gone = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    lastError_ = gone ? std::string() : job.errorString().toStdString();
    return gone;
}

} // namespace quenmark
