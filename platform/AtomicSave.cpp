/*
 * Refuses a save whose target name is taken, unless replacing is allowed, and hands the rest to
 * save_roads. The temporary names and the write loop come from here too; the loop reaches the
 * system only through the SaveCalls it is given.
 */
#include "platform/AtomicSave.h"

#include "platform/AtomicSaveRoads.h"

#include <cerrno>
#include <random>

namespace quenmark {

namespace save_roads {

std::string HiddenName() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Each thread draws its own; a name taken all the same (another process)
    // is refused by the exclusive create and drawn again.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    // Both bounds are inclusive: 62 characters and the closing zero make sizeof 63, so the last
    // index is 61 and the zero is never drawn.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string out = ".quenmark-";
    for (int i = 0; i < 12; ++i)
        out += kChars[pick(engine)];
    return out + ".part";
}

} // namespace save_roads

bool WriteWhole(int fd, std::string_view bytes, const SaveCalls& calls) {
    while (!bytes.empty()) {
        const ssize_t n = calls.write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero return sets no errno, so the caller would otherwise read a stale one.
            if (n == 0)
                errno = EIO;
            return false;
        }
        // After a write takes 3 of 10 bytes, the next call gets the remaining 7.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<SaveError> SaveFileAtomically(const std::filesystem::path& target,
                                            std::string_view bytes, const SaveOptions& options,
                                            const SaveCalls& calls) {
    if (!options.replace && PathEntryExists(target))
        return SaveError{SaveProblem::Exists, target.string() + " already exists"};
    return save_roads::SaveWhole(target, bytes, options, calls);
}

// The answer holds only for the moment: SaveFileAtomically tests the name again and can still
// report Exists.
std::optional<SaveError> CheckSaveTarget(const std::filesystem::path& target, bool replace,
                                         const SaveCalls& calls) {
    if (!replace && PathEntryExists(target))
        return SaveError{SaveProblem::Exists, target.string() + " already exists"};
    return save_roads::ProbeFolder(target, calls);
}

} // namespace quenmark
