#include "tests/app/GuiTestMain.h"

#include "app/Application.h"

#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace quenmark::test {

namespace {

std::vector<GuiTestFactory>& Factories() {
    static std::vector<GuiTestFactory> factories;
    return factories;
}

} // namespace

bool RegisterGuiTest(GuiTestFactory factory) {
    Factories().push_back(std::move(factory));
    return true;
}

} // namespace quenmark::test

int main(int argc, char** argv) {
    // No session bus: the window's tests never reach the user's keyring.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenmark-test-bus", 1);
    quenmark::QuenmarkApplication::PrepareProcess();
    quenmark::QuenmarkApplication app(argc, argv);
    // Tests close windows all the time; the application must go on.
    app.setQuitOnLastWindowClosed(false);
    quenmark::EnsureWindowFont();
    int failed = 0;
    int passed = 0;
    for (const auto& factory : quenmark::test::Factories()) {
        const auto test = factory();
        if (QTest::qExec(test.get(), argc, argv) == 0)
            ++passed;
        else
            ++failed;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
