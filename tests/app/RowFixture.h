#pragma once

#include <QByteArray>
#include <QTest>
#include <memory>
#include <utility>

namespace quenmark::test {

// One fixture for all the rows of a data-driven case whose rows need no
// fresh one (each starting a browser costs most of a row). The first row
// makes it; it goes before any other case starts, after a failed row, and
// with the class. The test class calls Drop() from init(), DropIfFailed()
// from cleanup() and Reset() from cleanupTestCase().
template <typename Fixture> class RowFixture {
public:
    template <typename... Args> Fixture& Get(Args&&... args) {
        fresh_ = !fixture_;
        if (fresh_) {
            fixture_ = std::make_unique<Fixture>(std::forward<Args>(args)...);
            function_ = QTest::currentTestFunction();
        }
        return *fixture_;
    }
    // True when the last Get() made the fixture.
    bool Fresh() const { return fresh_; }
    // Before each row: a fixture of another case goes.
    void Drop() {
        if (function_ != QTest::currentTestFunction())
            fixture_.reset();
    }
    void DropIfFailed() {
        if (QTest::currentTestFailed())
            fixture_.reset();
    }
    void Reset() { fixture_.reset(); }

private:
    std::unique_ptr<Fixture> fixture_;
    QByteArray function_;
    bool fresh_ = true;
};

} // namespace quenmark::test
