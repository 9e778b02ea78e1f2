/*
 * Writes a page in one unbuffered call and commits the file only when the byte count matches,
 * turning a failure at any step into a QuenmarkError.
 */
#include "browser/PageFile.h"

#include "platform/Errors.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <algorithm>

namespace quenmark {

void WritePageFile(const QString& fileName, const QByteArray& html) {
    const auto fail = [&fileName](const QString& reason) {
        return QuenmarkError("Cannot save the page to \"" + fileName.toStdString() +
                             "\": " + reason.toStdString());
    };
    // Unbuffered, because a short write in a buffered flush goes unreported.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw fail(file.errorString());
    const qint64 written = file.write(html);
    // On an error write() returns -1, which the message shows as 0 bytes. Throwing destroys the
    // QSaveFile uncommitted, which discards what was written.
    if (written != html.size())
        throw fail(QStringLiteral("only %1 of %2 bytes could be written (is the disk full?)")
                       .arg(std::max<qint64>(written, 0))
                       .arg(html.size()));
    if (!file.commit())
        throw fail(file.errorString());
}

} // namespace quenmark
