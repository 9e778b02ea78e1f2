#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace quenmark::test {

// Qt Test classes register themselves; one program runs them all, or with
// --class NAME that one (--list-classes names them, for ctest).
using GuiTestFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterGuiTest(const char* name, GuiTestFactory factory);

#define QUENMARK_GUI_TEST(Class)                                                                   \
    static const bool Class##Registered = ::quenmark::test::RegisterGuiTest(                       \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });

} // namespace quenmark::test
