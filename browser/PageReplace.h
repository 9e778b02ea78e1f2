#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quenmark {

// The most characters of a page handed to the document in one script call:
// big pages go over in several, so no single message grows with the page.
constexpr qsizetype kReplaceChunkChars = 1 << 20;

// Whether the blank document can take `html` as its content and show it as
// a fresh one would: no DOCTYPE (which sets a rendering mode a document
// cannot change later) and a root tag without attributes.
bool FitsInPlace(const QByteArray& html);

// The scripts that carry `html` (UTF-8) into the loaded document, in order,
// and make it the content of the document's root. They run in our own script
// world: the page's scripts never see them, and they work with those off.
// The last one answers `serial` once the content is in; chunks of an older
// serial are dropped.
QStringList ReplaceScripts(const QByteArray& html, quint64 serial);
bool IsReplaced(double answer, quint64 serial);

// Text as the body of a double-quoted script string.
QString ScriptStringBody(QStringView text);

} // namespace quenmark
