// One search in the window, from the click on Search to the results page's
// document complete, for 50, 500 and 5000 results from the local service,
// against a floor measured in the same run: a bare libxslt transform of the
// same answer plus a bare QWebEngineView loading the same page bytes. The
// window's time is also split into its steps, each timed with the same
// functions in this process.
//
//   bench_window_search [--quick]
#include "api/Connection.h"
#include "api/Endpoint.h"
#include "api/Gunzip.h"
#include "api/HttpExchange.h"
#include "api/OpensubtitlesAPI.h"
#include "api/XmlRpcService.h"
#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "bench/window/ProcessTree.h"
#include "bench/window/Stats.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"
#include "render/XmlDocument.h"
#include "service/AntiFreeze.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"
#include "workflow/Search.h"

#include <QBuffer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using quenmark::bench::Median;
using quenmark::bench::MonotonicNs;

constexpr const char* kFloorScheme = "bench-floor";
constexpr int kLoadBoundMs = 60000;
constexpr int kBareOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA |
                             XML_PARSE_COMPACT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

double MsSince(std::int64_t start) {
    return static_cast<double>(MonotonicNs() - start) / 1e6;
}

// Runs the event loop until `view` reports its next load finished, after
// `start` began it; the milliseconds from `begin`, or a negative value when
// the load failed or did not finish within the bound.
template <typename View, typename Signal>
double UntilLoaded(View* view, Signal finished, std::int64_t begin,
                   const std::function<void()>& start) {
    QEventLoop loop;
    bool done = false;
    bool ok = false;
    std::int64_t end = 0;
    const auto connection = QObject::connect(view, finished, &loop, [&](bool good) {
        end = MonotonicNs();
        done = true;
        ok = good;
        loop.quit();
    });
    start();
    if (!done) {
        QTimer::singleShot(kLoadBoundMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(connection);
    return done && ok ? static_cast<double>(end - begin) / 1e6 : -1;
}

// The bare way to hand a page of any size to a view: one buffer per request.
class FloorSource final : public QWebEngineUrlSchemeHandler {
public:
    QByteArray page;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData(page);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), buffer);
    }
};

// The floor's transform: libxml2 and libxslt called directly, the stylesheet
// compiled once, as the render benchmark's bare transform does.
class BareTransform {
public:
    BareTransform() {
        const std::string xsl(quenmark::ResultsPageXsl);
        style_ = xsltParseStylesheetDoc(xmlReadMemory(xsl.data(), static_cast<int>(xsl.size()),
                                                      nullptr, nullptr, kBareOptions));
    }
    ~BareTransform() { xsltFreeStylesheet(style_); }
    BareTransform(const BareTransform&) = delete;
    BareTransform& operator=(const BareTransform&) = delete;

    QByteArray Page(const std::string& answer) const {
        xmlDoc* doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr,
                                    nullptr, kBareOptions);
        xmlDoc* result = xsltApplyStylesheet(style_, doc, nullptr);
        xmlChar* bytes = nullptr;
        int size = 0;
        xsltSaveResultToString(&bytes, &size, result, style_);
        QByteArray page(reinterpret_cast<const char*>(bytes), size);
        xmlFree(bytes);
        xmlFreeDoc(result);
        xmlFreeDoc(doc);
        return page;
    }

private:
    xsltStylesheet* style_ = nullptr;
};

// Milliseconds per step, one entry per repetition.
using Steps = std::map<std::string, std::vector<double>>;

struct Bench {
    quenmark::TForm1& form;
    QWebEngineView& floorView;
    FloorSource& floorSource;
    quenmark::test::TempDir& dir;
    BareTransform bare;
    unsigned long floorSerial = 0;

    // Click to document complete; "click" is the part before the page load.
    void WindowSearch(Steps& steps) {
        double click = 0;
        const std::int64_t begin = MonotonicNs();
        const double total =
            UntilLoaded(form.wb1, &quenmark::TpsvWebBrowser::DocumentComplete, begin, [&] {
                form.Button1->click();
                click = MsSince(begin);
            });
        Check(total, "the window's search");
        steps["window"].push_back(total);
        steps["window click"].push_back(click);
    }

    void Floor(const std::string& answer, Steps& steps) {
        const std::int64_t begin = MonotonicNs();
        floorSource.page = bare.Page(answer);
        const double transform = MsSince(begin);
        const QUrl url(QString::fromLatin1(kFloorScheme) + QStringLiteral(":/page/") +
                       QString::number(++floorSerial));
        const double total = UntilLoaded(&floorView, &QWebEngineView::loadFinished, begin,
                                         [&] { floorView.load(url); });
        Check(total, "the floor's page load");
        steps["floor"].push_back(total);
        steps["floor transform"].push_back(transform);
        steps["floor page load"].push_back(total - transform);
    }

    // The window's steps one by one, with the functions its search calls.
    void Split(Steps& steps) {
        std::int64_t t = MonotonicNs();
        const std::string request =
            quenmark::SearchByQueryRequest(form.FToken, "hun", "Heat", "", "", "");
        steps["request"].push_back(MsSince(t));

        t = MonotonicNs();
        const auto endpoint = quenmark::ParseEndpoint(quenmark::ServiceEndpoint());
        auto& antiFreeze = quenmark::AntiFreeze::Instance();
        auto opened = quenmark::OpenConnection(*endpoint, antiFreeze);
        auto* connection = std::get_if<std::unique_ptr<quenmark::ByteStream>>(&opened);
        Check(connection != nullptr ? 1 : -1, "the connection");
        const quenmark::CallResult body = quenmark::ExchangeOver(
            **connection, quenmark::RequestHead(*endpoint, request.size()), request, antiFreeze);
        steps["transport"].push_back(MsSince(t));
        Check(body.Ok() ? 1 : -1, "the transport");

        t = MonotonicNs();
        const std::string answer = quenmark::GunzipString(body.Document());
        steps["gunzip"].push_back(MsSince(t));

        quenmark::XmlDocument xml;
        t = MonotonicNs();
        quenmark::LoadXmlText(xml, answer);
        steps["parse"].push_back(MsSince(t));

        quenmark::XmlDocument xsl;
        t = MonotonicNs();
        quenmark::LoadResultsStylesheet(xsl, dir.Path());
        const QByteArray page = QByteArray::fromStdString(quenmark::TransformToStream(xml, xsl));
        steps["transform"].push_back(MsSince(t));

        const double load =
            UntilLoaded(form.wb1, &quenmark::TpsvWebBrowser::DocumentComplete, MonotonicNs(),
                        [&] { form.wb1->LoadFromStream(page, false); });
        Check(load, "the window's page load");
        steps["page load"].push_back(load);
    }

    static void Check(double result, const char* what) {
        if (result < 0) {
            std::fprintf(stderr, "%s failed or timed out\n", what);
            std::exit(1);
        }
    }
};

void PrintSteps(std::size_t results, std::size_t answerBytes, std::size_t pageBytes,
                const Steps& steps) {
    std::printf("\n%zu results (answer %.1f MiB, page %.1f MiB), median of %zu, ms:\n", results,
                static_cast<double>(answerBytes) / (1 << 20),
                static_cast<double>(pageBytes) / (1 << 20), steps.at("window").size());
    for (const char* name :
         {"window", "window click", "request", "transport", "gunzip", "parse", "transform",
          "page load", "floor", "floor transform", "floor page load"})
        std::printf("  %-16s %9.2f\n", name, Median(steps.at(name)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 2 || (argc == 2 && !quick)) {
        std::fprintf(stderr, "usage: bench_window_search [--quick]\n");
        return 2;
    }
    QWebEngineUrlScheme floorScheme(kFloorScheme);
    floorScheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    floorScheme.setFlags(QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(floorScheme);
    quenmark::QuenmarkApplication::PrepareProcess();
    int qtArgc = 1;
    quenmark::QuenmarkApplication app(qtArgc, argv);
    app.setQuitOnLastWindowClosed(false);
    quenmark::EnsureWindowFont();
    quenmark::XmlEngine::Instance();

    quenmark::test::LocalService service;
    ::setenv("QUENMARK_ENDPOINT", service.Endpoint().c_str(), 1);
    quenmark::SetMessageBoxHook([](const quenmark::BoxRequest& box) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(box.text));
    });

    quenmark::test::TempDir dir;
    quenmark::TForm1 form(quenmark::TForm1::Options{dir.Path()});
    form.show();
    for (const std::int64_t bound = MonotonicNs() + 20'000'000'000LL;
         !form.StartupDone() && MonotonicNs() < bound;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (form.FToken.empty()) {
        std::fprintf(stderr, "the window did not log in\n");
        return 1;
    }
    form.SetSearchTypeFromCode(quenmark::kSearchMovieTitle);
    form.Edit1->setText(QStringLiteral("Heat"));

    FloorSource floorSource;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kFloorScheme, &floorSource);
    QWebEngineView floorView;
    floorView.resize(form.wb1->size());
    floorView.show();

    Bench bench{form, floorView, floorSource, dir, {}, 0};
    const std::vector<std::pair<std::size_t, int>> sizes =
        quick ? std::vector<std::pair<std::size_t, int>>{{50, 3}, {500, 3}, {5000, 2}}
              : std::vector<std::pair<std::size_t, int>>{{50, 10}, {500, 8}, {5000, 5}};
    for (const auto& [results, repetitions] : sizes) {
        quenmark::test::FakeConfig config;
        config.generatedResults = results;
        service.Configure(config);
        // The service makes and compresses its answer on the first search;
        // the first page loads of each view warm the renderer.
        quenmark::XmlRpcService client(service.Endpoint());
        const std::string answer =
            quenmark::RunSearch(client, form.FToken, "hun",
                                quenmark::TitleRequest(quenmark::TitleInput{"Heat", "", "", {}}))
                .Document();
        Steps steps;
        bench.WindowSearch(steps);
        bench.Floor(answer, steps);
        steps.clear();
        for (int i = 0; i < repetitions; ++i) {
            if (i % 2 == 0) {
                bench.WindowSearch(steps);
                bench.Floor(answer, steps);
            } else {
                bench.Floor(answer, steps);
                bench.WindowSearch(steps);
            }
            bench.Split(steps);
        }
        PrintSteps(results, answer.size(), static_cast<std::size_t>(floorSource.page.size()),
                   steps);
        const std::string n = std::to_string(results);
        quenmark::bench::PrintRatio("WindowSearch/" + n, Median(steps["window"]),
                                    "FloorTransformAndLoad/" + n, Median(steps["floor"]), 1.15);
    }
    form.close();
    quenmark::SetMessageBoxHook(nullptr);
    return 0;
}
