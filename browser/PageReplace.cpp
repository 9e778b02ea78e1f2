#include "browser/PageReplace.h"

#include <algorithm>

namespace quenmark {

namespace {

// Appends the chunk to what the document has of this page; with the last one
// makes the whole page the content of the document's root. Markup set this
// way runs nothing, whatever the page's scripts setting.
constexpr char kReplace[] = R"JS((function (serial, last, text) {
  var state = window.__quenmarkPage;
  if (!state || state.serial !== serial) state = window.__quenmarkPage = { serial: serial, parts: [] };
  state.parts.push(text);
  if (!last) return 0;
  var html = state.parts.join('');
  state.parts = [];
  document.documentElement.innerHTML = html;
  window.scrollTo(0, 0);
  return serial;
})(%1, %2, ")JS";

// How far into a page its DOCTYPE and root tag are looked for.
constexpr qsizetype kHeadScan = 4096;

} // namespace

QString ScriptStringBody(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 16 + 16);
    // Runs of plain characters go over whole; pages are mostly those.
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'\\' && c != u'"' && c != 0x2028 && c != 0x2029)
            continue;
        out.append(text.mid(run, i - run));
        run = i + 1;
        switch (c) {
        case u'\\':
            out += u"\\\\";
            break;
        case u'"':
            out += u"\\\"";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        default:
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    out.append(text.mid(run));
    return out;
}

QStringList ReplaceScripts(const QByteArray& html, quint64 serial) {
    const QString text = QString::fromUtf8(html);
    QStringList scripts;
    qsizetype at = 0;
    do {
        qsizetype length = std::min(kReplaceChunkChars, text.size() - at);
        // A chunk never ends between the two halves of a surrogate pair.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
            --length;
        const bool last = at + length >= text.size();
        scripts << QString::fromLatin1(kReplace).arg(serial).arg(last ? QStringLiteral("true")
                                                                      : QStringLiteral("false")) +
                       ScriptStringBody(QStringView(text).mid(at, length)) + QStringLiteral("\");");
        at += length;
    } while (at < text.size());
    return scripts;
}

bool FitsInPlace(const QByteArray& html) {
    const QByteArray head = html.left(kHeadScan).toLower();
    if (head.contains("<!doctype"))
        return false;
    const qsizetype root = head.indexOf("<html");
    return root < 0 || head.mid(root + 5, 1) == ">";
}

bool IsReplaced(double answer, quint64 serial) {
    return answer == static_cast<double>(serial);
}

} // namespace quenmark
