#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace quenmark::test {

// Qt Test classes register themselves; one program runs them all.
using GuiTestFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterGuiTest(GuiTestFactory factory);

#define QUENMARK_GUI_TEST(Class)                                                                   \
    static const bool Class##Registered =                                                          \
        ::quenmark::test::RegisterGuiTest([] { return std::unique_ptr<QObject>(new Class); });

} // namespace quenmark::test
