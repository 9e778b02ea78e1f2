#include "tests/app/GuiTestMain.h"

#include "app/Application.h"

#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quenmark::test {

namespace {

struct GuiTest {
    std::string name;
    GuiTestFactory factory;
};

std::vector<GuiTest>& Tests() {
    static std::vector<GuiTest> tests;
    return tests;
}

} // namespace

bool RegisterGuiTest(const char* name, GuiTestFactory factory) {
    Tests().push_back({name, std::move(factory)});
    return true;
}

} // namespace quenmark::test

int main(int argc, char** argv) {
    std::string only;
    if (argc == 2 && std::strcmp(argv[1], "--list-classes") == 0) {
        for (const auto& test : quenmark::test::Tests())
            std::printf("%s\n", test.name.c_str());
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--class") == 0) {
        only = argv[2];
        // Qt Test reads the rest.
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    // No session bus: the window's tests never reach the user's keyring.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenmark-test-bus", 1);
#ifdef QUENMARK_CLI_BINARY
    // The window fits its downloads with quenmark-cli; the tests' own program
    // sits far from it in the build tree.
    ::setenv("QUENMARK_CLI", QUENMARK_CLI_BINARY, 0);
#endif
    quenmark::QuenmarkApplication::PrepareProcess();
    quenmark::QuenmarkApplication app(argc, argv);
    // Tests close windows all the time; the application must go on.
    app.setQuitOnLastWindowClosed(false);
    quenmark::EnsureWindowFont();
    int failed = 0;
    int passed = 0;
    for (const auto& entry : quenmark::test::Tests()) {
        if (!only.empty() && entry.name != only)
            continue;
        const auto test = entry.factory();
        if (QTest::qExec(test.get(), argc, argv) == 0)
            ++passed;
        else
            ++failed;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A name that matches no class runs nothing: that is a failure too.
    return failed == 0 && passed > 0 ? 0 : 1;
}
