/*
 * Hands a page's bytes to the atomic save and turns a reported failure into an exception that
 * names the file.
 */
#include "browser/PageFile.h"

#include "platform/AtomicSave.h"
#include "platform/Errors.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string_view>

namespace quenmark {

void WritePageFile(const QString& fileName, const QByteArray& html) {
    // Built from UTF-16, so names outside ASCII do not depend on a narrow-string encoding.
    const std::filesystem::path target(fileName.toStdU16String());
    if (const auto failed = SaveFileAtomically(
            target, std::string_view(html.constData(), static_cast<std::size_t>(html.size())),
            true))
        throw QuenmarkError("Cannot save the page to \"" + fileName.toStdString() +
                            "\": " + failed->message);
}

} // namespace quenmark
