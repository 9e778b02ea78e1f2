#include "browser/PageReplace.h"

#include <algorithm>

namespace quenmark {

namespace {

// Appends the chunk to what the document has of this page; with the last one
// parses the whole page apart from the document (nothing in it runs) and
// moves its root in. The rendering mode is the document's own and cannot
// change in place, so a page that needs another one says so instead.
constexpr char kReplace[] = R"JS((function (serial, last, text) {
  var state = window.__quenmarkPage;
  if (!state || state.serial !== serial) state = window.__quenmarkPage = { serial: serial, parts: [] };
  state.parts.push(text);
  if (!last) return 0;
  var html = state.parts.join('');
  state.parts = [];
  var parsed = new DOMParser().parseFromString(html, 'text/html');
  if (parsed.compatMode !== document.compatMode) return -serial;
  document.replaceChild(document.adoptNode(parsed.documentElement), document.documentElement);
  window.scrollTo(0, 0);
  return serial;
})(%1, %2, ")JS";

} // namespace

QString ScriptStringBody(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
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
        case 0x2028:
            out += u"\\u2028";
            break;
        case 0x2029:
            out += u"\\u2029";
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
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

ReplaceAnswer ReadReplaceAnswer(double answer, quint64 serial) {
    if (answer == static_cast<double>(serial))
        return ReplaceAnswer::Replaced;
    if (answer == -static_cast<double>(serial))
        return ReplaceAnswer::ModeDiffers;
    return ReplaceAnswer::Failed;
}

} // namespace quenmark
