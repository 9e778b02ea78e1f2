// A results page in the window, from the answer in hand (its last byte
// arrived) to the new page painted, for 50, 500 and 5000 results from the
// local test service. The floor, measured in the same run, is the web view's
// own in-place replacement of the same prepared page: a bare QWebEngineView
// showing a blank document gets the page's HTML as its root's content from a
// script world of its own. Beside it, for information only, the road before:
// a bare libxslt transform of the answer and a navigation of a bare view to
// the page bytes. "Painted" is the second animation frame after the page said
// it is complete. The click-to-complete search and its steps are kept too.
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
#include "browser/PageReplace.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"
#include "render/XmlDocument.h"
#include "service/AntiFreeze.h"
#include "tests/app/WindowParts.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"
#include "workflow/Search.h"

#include <QBuffer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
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
#include <memory>
#include <string>
#include <vector>

namespace {

using quenmark::bench::Median;
using quenmark::bench::MonotonicNs;

constexpr const char* kFloorScheme = "bench-floor";
constexpr int kLoadBoundMs = 60000;
constexpr int kBareOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA |
                             XML_PARSE_COMPACT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The offscreen compositor's frame: 60 a second.
constexpr int kFrameUs = 16667;

// Runs the event loop for `us` microseconds.
void WaitUs(int us) {
    const std::int64_t until = MonotonicNs() + std::int64_t{us} * 1000;
    while (MonotonicNs() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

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

// Asks `view`, in a script world of our own, for two animation frames and
// waits for the second: by then the content that was there when asked has
// been painted. The time it came, or 0 when it did not come in time.
std::int64_t NextPaint(QWebEngineView& view) {
    view.page()->runJavaScript(
        QStringLiteral("window.__benchFrames = 0; requestAnimationFrame(function () {"
                       " requestAnimationFrame(function () { window.__benchFrames = 1; }); }); 0"),
        QWebEngineScript::ApplicationWorld);
    const std::int64_t bound = MonotonicNs() + std::int64_t{kLoadBoundMs} * 1'000'000;
    while (MonotonicNs() < bound) {
        struct Answer {
            bool done = false;
            bool painted = false;
        };
        const auto answer = std::make_shared<Answer>();
        QEventLoop loop;
        const QPointer<QEventLoop> waiting(&loop);
        view.page()->runJavaScript(QStringLiteral("window.__benchFrames"),
                                   QWebEngineScript::ApplicationWorld,
                                   [answer, waiting](const QVariant& value) {
                                       answer->done = true;
                                       answer->painted = value.toInt() == 1;
                                       if (waiting)
                                           waiting->quit();
                                   });
        if (!answer->done) {
            QTimer::singleShot(kLoadBoundMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (answer->painted)
            return MonotonicNs();
    }
    return 0;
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

// The session's token, as the panel's tooltip shows it whole.
std::string SessionToken(const quenmark::TForm1& form) {
    return quenmark::Parts(form).Label1->toolTip().toStdString();
}

struct Bench {
    quenmark::TForm1& form;
    QWebEngineView& floorView;
    FloorSource& floorSource;
    QWebEngineView& inPlaceView;
    quenmark::test::TempDir& dir;
    BareTransform bare;
    unsigned long floorSerial = 0;

    // The answer in hand to the window's page painted.
    void WindowPage(const quenmark::CallResult& answer, Steps& steps) {
        quenmark::TpsvWebBrowser* const view = Parts(form).wb1;
        const std::int64_t begin = MonotonicNs();
        std::int64_t handed = 0;
        const double complete =
            UntilLoaded(view, &quenmark::TpsvWebBrowser::DocumentComplete, begin, [&] {
                form.ShowSearchResults(answer);
                handed = MonotonicNs();
            });
        Check(complete, "the window's page");
        const std::int64_t painted = NextPaint(*view);
        Check(painted > 0 ? 1 : -1, "the window's paint");
        steps["window page"].push_back(static_cast<double>(painted - begin) / 1e6);
        // The window's own part before the engine has the page: rendering the
        // answer and making the replacement scripts.
        steps["window own"].push_back(static_cast<double>(handed - begin) / 1e6);
        steps["window complete"].push_back(complete);
    }

    // The web view's own replacement of the prepared page's content.
    void InPlaceFloor(const QString& script, Steps& steps) {
        QEventLoop loop;
        bool done = false;
        std::int64_t end = 0;
        const std::int64_t begin = MonotonicNs();
        inPlaceView.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                          [&](const QVariant&) {
                                              end = MonotonicNs();
                                              done = true;
                                              loop.quit();
                                          });
        if (!done) {
            QTimer::singleShot(kLoadBoundMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        Check(done ? 1 : -1, "the in-place floor");
        steps["floor complete"].push_back(static_cast<double>(end - begin) / 1e6);
        const std::int64_t painted = NextPaint(inPlaceView);
        Check(painted > 0 ? 1 : -1, "the in-place floor's paint");
        steps["in-place floor"].push_back(static_cast<double>(painted - begin) / 1e6);
    }

    // The road before: libxslt, then a navigation to the page bytes.
    void TransformAndNavigate(const std::string& answer, Steps& steps) {
        const std::int64_t begin = MonotonicNs();
        floorSource.page = bare.Page(answer);
        const QUrl url(QString::fromLatin1(kFloorScheme) + QStringLiteral(":/page/") +
                       QString::number(++floorSerial));
        const double loaded = UntilLoaded(&floorView, &QWebEngineView::loadFinished, begin,
                                          [&] { floorView.load(url); });
        Check(loaded, "libxslt and navigation");
        const std::int64_t painted = NextPaint(floorView);
        Check(painted > 0 ? 1 : -1, "the navigation's paint");
        steps["libxslt+navigation"].push_back(static_cast<double>(painted - begin) / 1e6);
    }

    // The window's own part that is not the replacement: making the page from
    // the answer in hand (the rows as the call returned them).
    void NativeRender(const quenmark::CallResult& answer, Steps& steps) const {
        const std::int64_t t = MonotonicNs();
        const quenmark::ResultsPage page = quenmark::MakeResultsPage(answer, dir.Path());
        steps["native render"].push_back(MsSince(t));
        Check(page.bytes.empty() ? -1 : 1, "the native render");
    }

    // Click to document complete; "click" is the part before the page load.
    void WindowSearch(Steps& steps) {
        double click = 0;
        const quenmark::WindowParts parts = Parts(form);
        const std::int64_t begin = MonotonicNs();
        const double total =
            UntilLoaded(parts.wb1, &quenmark::TpsvWebBrowser::DocumentComplete, begin, [&] {
                parts.Button1->click();
                click = MsSince(begin);
            });
        Check(total, "the window's search");
        steps["window"].push_back(total);
        steps["window click"].push_back(click);
    }

    // The window's steps one by one, with the functions its search calls.
    void Split(Steps& steps) {
        const std::string token = SessionToken(form);
        std::int64_t t = MonotonicNs();
        const std::string request =
            quenmark::SearchByQueryRequest(token, "hun", "Heat", "", "", "");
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

        quenmark::TpsvWebBrowser* const view = Parts(form).wb1;
        const double load = UntilLoaded(view, &quenmark::TpsvWebBrowser::DocumentComplete,
                                        MonotonicNs(), [&] { view->LoadFromStream(page, false); });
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
                static_cast<double>(pageBytes) / (1 << 20), steps.at("window page").size());
    for (const char* name :
         {"window page", "window own", "window complete", "in-place floor", "floor complete",
          "libxslt+navigation", "window", "window click", "request", "transport", "gunzip",
          "native render", "parse", "transform", "page load"})
        std::printf("  %-20s %9.2f\n", name, Median(steps.at(name)));
    std::fflush(stdout);
}

// The floor's script: the page's HTML, ready in a script string, becomes the
// blank document's content.
QString InPlaceScript(const QByteArray& page) {
    return QStringLiteral("document.documentElement.innerHTML = \"") +
           quenmark::ScriptStringBody(QString::fromUtf8(page)) + QStringLiteral("\"; 0;");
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
    if (SessionToken(form).empty()) {
        std::fprintf(stderr, "the window did not log in\n");
        return 1;
    }
    form.SetSearchTypeFromCode(quenmark::kSearchMovieTitle);
    Parts(form).Edit1->setText(QStringLiteral("Heat"));

    FloorSource floorSource;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kFloorScheme, &floorSource);
    QWebEngineView floorView;
    floorView.resize(Parts(form).wb1->size());
    floorView.show();
    QWebEngineView inPlaceView;
    inPlaceView.resize(Parts(form).wb1->size());
    inPlaceView.show();
    // Like our pages: no page scripts; the floor's own script runs in its world.
    inPlaceView.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    if (UntilLoaded(&inPlaceView, &QWebEngineView::loadFinished, MonotonicNs(),
                    [&] { inPlaceView.load(QUrl(QStringLiteral("about:blank"))); }) < 0) {
        std::fprintf(stderr, "the in-place floor's blank page did not load\n");
        return 1;
    }

    Bench bench{form, floorView, floorSource, inPlaceView, dir, {}, 0};
    const std::vector<std::pair<std::size_t, int>> sizes =
        quick ? std::vector<std::pair<std::size_t, int>>{{50, 5}, {500, 3}, {5000, 2}}
              : std::vector<std::pair<std::size_t, int>>{{50, 15}, {500, 9}, {5000, 5}};
    for (const auto& [results, repetitions] : sizes) {
        quenmark::test::FakeConfig config;
        config.generatedResults = results;
        service.Configure(config);
        // The service makes and compresses its answer on the first search;
        // the first pages of each view warm the renderer.
        quenmark::XmlRpcService client(service.Endpoint());
        const quenmark::CallResult reply = quenmark::RunSearch(
            client, "hun", quenmark::TitleRequest(quenmark::TitleInput{"Heat", "", "", {}}));
        const std::string answer = reply.Document();
        Steps steps;
        bench.WindowSearch(steps);
        bench.WindowPage(reply, steps);
        const QByteArray page = Parts(form).wb1->CurrentPageBytes();
        const QString script = InPlaceScript(page);
        bench.InPlaceFloor(script, steps);
        bench.TransformAndNavigate(answer, steps);
        steps.clear();
        for (int i = 0; i < repetitions; ++i) {
            // Each measure starts where the last paint left the frame clock;
            // an answer arrives at any moment of a frame, so the starts are
            // spread evenly over one, the same spread for all three.
            const int offsetUs = static_cast<int>((i + 0.5) * kFrameUs / repetitions);
            const auto window = [&] {
                WaitUs(offsetUs);
                bench.WindowPage(reply, steps);
            };
            const auto floor = [&] {
                WaitUs(offsetUs);
                bench.InPlaceFloor(script, steps);
            };
            const auto before = [&] {
                WaitUs(offsetUs);
                bench.TransformAndNavigate(answer, steps);
            };
            if (i % 2 == 0) {
                window();
                floor();
                before();
            } else {
                before();
                floor();
                window();
            }
            bench.WindowSearch(steps);
            bench.NativeRender(reply, steps);
            bench.Split(steps);
        }
        PrintSteps(results, answer.size(), static_cast<std::size_t>(page.size()), steps);
        const std::string n = std::to_string(results);
        quenmark::bench::PrintRatio("WindowPage/" + n, Median(steps["window page"]),
                                    "InPlaceFloor/" + n, Median(steps["in-place floor"]),
                                    results >= 5000 ? 1.5 : 1.3);
        // The road before, for comparison only: how fast it is depends on the
        // machine's navigation, not on anything the window could do less of.
        quenmark::bench::PrintInfo("WindowPage/" + n, Median(steps["window page"]),
                                   "LibxsltAndNavigation/" + n,
                                   Median(steps["libxslt+navigation"]));
    }
    form.close();
    quenmark::SetMessageBoxHook(nullptr);
    return 0;
}
