// The service's words in the window's own controls: shown as the text they
// are, never as markup (styled text, a local picture).
#include "tests/app/GuiTestMain.h"
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace quenmark::test {

namespace {

constexpr const char* kMarkup =
    R"(<h1 style="color:red">Big</h1><img src="/usr/share/pixmaps/x.png">)";
// A token is one word: markup without blanks.
constexpr const char* kMarkupToken = "<h1>Big</h1><u>signed-by-the-service</u>";

// Tips show after the platform's hover delay (0.7 s); these tests check
// what a tip shows, not when, so the mouse need not rest that long.
class NoTipDelay final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        return hint == SH_ToolTip_WakeUpDelay ? 0
                                              : QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// What a tip looks like on screen, as plain characters.
QString ShownTip() {
    QTextDocument page;
    if (Qt::mightBeRichText(QToolTip::text()))
        page.setHtml(QToolTip::text());
    else
        page.setPlainText(QToolTip::text());
    return page.toPlainText();
}

// Rests the mouse on `widget` until its tip shows.
bool HoverUntilTip(QWidget* widget) {
    QToolTip::hideText();
    QTest::mouseMove(widget, QPoint(2, 2));
    QTest::mouseMove(widget, widget->rect().center());
    return QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000);
}

} // namespace

class HostileTextTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        styleName_ = QApplication::style()->name();
        QApplication::setStyle(new NoTipDelay(styleName_));
    }

    void cleanupTestCase() { QApplication::setStyle(QStyleFactory::create(styleName_)); }

    void aTokenOfMarkupShowsAsText() {
        WindowFixture fixture;
        FakeConfig config;
        config.token = kMarkupToken;
        fixture.Service().Configure(config);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QCOMPARE(Parts(form).Label1->toolTip(), QString::fromUtf8(kMarkupToken));
        QVERIFY(HoverUntilTip(Parts(form).Label1));
        QCOMPARE(ShownTip(), QString::fromUtf8(kMarkupToken));
    }

    void aFailureOfMarkupShowsAsText() {
        WindowFixture fixture;
        fixture.Service().Script(std::string("HTTP/1.1 503 ") + kMarkup +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        const QString tip = Parts(form).GroupBox2->toolTip();
        QVERIFY2(tip.contains(QString::fromUtf8(kMarkup)), qPrintable(tip));
        QVERIFY(HoverUntilTip(Parts(form).GroupBox2));
        QCOMPARE(ShownTip(), tip);
    }

private:
    QString styleName_;
};

QUENMARK_GUI_TEST(HostileTextTest)

} // namespace quenmark::test

#include "HostileTextTest.moc"
