// Runs many searches in one window against the local service and reports the
// resident memory of the whole process tree (the browser's helpers included)
// after the first 100 searches and at the end.
//   bench_window_soak [SEARCHES=500] [RESULTS=50]
#include "app/Application.h"
#include "app/Unit1.h"
#include "tests/app/WindowParts.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// Resident kilobytes of `root` and every process below it.
long TreeRssKb(pid_t root) {
    std::map<pid_t, pid_t> parent;
    // Filled only for processes whose status has a VmRSS line; kernel threads have none, so they
    // appear in the parent map alone.
    std::map<pid_t, long> rss;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes; this also keeps std::stoi from
        // throwing on names such as "self".
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        // A process may exit after it was listed. Its status then fails to open or read, the loop
        // below gets no lines, and it adds nothing to the total.
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            std::istringstream fields(line);
            std::string key;
            long value = 0;
            // A value that is not a number, as on the Name: line, fails to parse, but the key is
            // already read and only the two numeric keys are used.
            fields >> key >> value;
            if (key == "PPid:")
                parent[pid] = static_cast<pid_t>(value);
            else if (key == "VmRSS:")
                rss[pid] = value;
        }
    }
    long total = 0;
    for (const auto& [pid, kb] : rss) {
        // Climbs from each process towards init and adds its size if the climb meets root. With
        // root 10, child 20 and grandchild 30, process 30 goes 30, 20, 10 and counts; root itself
        // matches at the first step. The count check ends the climb at an unknown parent.
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == root) {
                // Pages shared between processes are counted once for each of them, since VmRSS
                // includes them.
                total += kb;
                break;
            }
    }
    return total;
}

bool WaitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    // Events are handled here in the calling thread, in passes of up to about 20 ms, so the window
    // keeps working while we wait.
    while (!condition() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

} // namespace

int main(int argc, char** argv) {
    const int searches = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::size_t results = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
    quenmark::QuenmarkApplication::PrepareProcess();
    quenmark::QuenmarkApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    quenmark::test::LocalService service;
    quenmark::test::FakeConfig config;
    config.generatedResults = results;
    service.Configure(config);
    ::setenv("QUENMARK_ENDPOINT", service.Endpoint().c_str(), 1);
    quenmark::test::TempDir dir;
    quenmark::TForm1 form({dir.Path()});
    form.show();
    if (!WaitFor([&] { return form.StartupDone() && form.DocumentLoaded(); }, 30000)) {
        std::fprintf(stderr, "the window did not start\n");
        return 1;
    }
    const quenmark::WindowParts parts = Parts(form);
    parts.ComboBox2->setCurrentIndex(1);
    parts.Edit1->setText(QStringLiteral("Metropolis"));
    int completed = 0;
    QObject::connect(parts.wb1, &quenmark::TpsvWebBrowser::DocumentComplete, [&] { ++completed; });
    long after100 = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= searches; ++i) {
        // Taken before the click, so a completion that arrives during the click itself still
        // counts.
        const int before = completed;
        parts.Button1->click();
        if (!WaitFor([&] { return completed > before; }, 30000)) {
            std::fprintf(stderr, "search %d did not complete\n", i);
            return 1;
        }
        if (i == 100)
            after100 = TreeRssKb(::getpid());
    }
    const long atEnd = TreeRssKb(::getpid());
    // From 400000 to 412000 KiB is 3.00% growth. With fewer than 100 searches there is no first
    // reading, and growth stays 0.0 instead of dividing by zero.
    const double growth =
        after100 > 0 ? (static_cast<double>(atEnd) / after100 - 1.0) * 100.0 : 0.0;
    std::printf("searches %d, results per search %zu, %.1f ms per search\n", searches, results,
                static_cast<double>(clock.elapsed()) / searches);
    std::printf(
        "resident memory of the process tree: after 100 searches %ld KiB, after %d: %ld KiB, "
        "growth %.2f%% (target <= 5%%) %s\n",
        after100, searches, atEnd, growth, growth <= 5.0 ? "met" : "MISSED");
    form.close();
    return 0;
}
