#pragma once

class QByteArray;
class QString;

namespace quenmark {

// Writes a page's bytes to `fileName` whole or not at all (SaveFileAtomically),
// so a full disk leaves an old file as it was. Raises QuenmarkError saying
// why the page could not be saved.
void WritePageFile(const QString& fileName, const QByteArray& html);

} // namespace quenmark
