#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quenmark {

// The most characters of a page handed to the document in one script call:
// big pages go over in several, so no single message grows with the page.
constexpr qsizetype kReplaceChunkChars = 1 << 20;

// What the replacing script answers once the last chunk is in.
enum class ReplaceAnswer { Replaced, ModeDiffers, Failed };

// The scripts that carry `html` (UTF-8) into the loaded document, in order,
// and replace the document's content with it. They run in our own script
// world: the page's scripts never see them, and they work with those off.
// The last one answers `serial` when the content was replaced, or -serial
// when the page would need another rendering mode than the loaded document
// has (a DOCTYPE differs); chunks of an older serial are dropped.
QStringList ReplaceScripts(const QByteArray& html, quint64 serial);
ReplaceAnswer ReadReplaceAnswer(double answer, quint64 serial);

// Text as the body of a double-quoted script string.
QString ScriptStringBody(QStringView text);

} // namespace quenmark
