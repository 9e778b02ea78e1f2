#pragma once

#include "service/CallFailure.h"
#include "workflow/Download.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Which subtitle to fetch for a movie file, per language, without a window.
namespace quenmark {

class SubtitleService;

// A language asked for.
struct WantedLanguage {
    std::string typed; // the three letters the search sends
    std::string iso;   // the two letters of the file name
};

// The movie file as the searches need it.
struct MovieIdentity {
    std::filesystem::path path;
    std::string hash;
    std::int64_t byteSize = 0;
};

// A subtitle chosen for one language.
struct SubtitleChoice {
    WantedLanguage language;
    AnswerRow row;
    bool byTitle = false; // found by the file's name, not by its hash
    // The next best rows of the same answer, best first, for when `row`
    // turns out not to fit the movie.
    std::vector<AnswerRow> next;
};

// Why a language has no subtitle.
enum class NoChoiceReason {
    NotFound,      // both searches ran; no subtitle of a whole movie in it
    SearchFailed,  // a search brought no answer (`failure`)
    SearchRefused, // the service refused a search (`problem`)
};
struct NoChoice {
    WantedLanguage language;
    NoChoiceReason why = NoChoiceReason::NotFound;
};

struct SubtitleChoices {
    std::vector<SubtitleChoice> chosen; // those by hash first, then those by name
    std::vector<NoChoice> none;         // in the order asked for
    // The search that failed: the one by hash (then nothing is chosen), or
    // the one by name (what the hash found stays chosen).
    std::optional<CallFailure> failure;
    // The service answered a search with another status than 200 OK: "the
    // service refused the search: ..." or "... the search by name: ...".
    std::string problem;
};

// The choice for one movie file: one search by its hash in every language
// asked for; for each language it finds nothing in, one search by the
// file's name (without extension) in those languages. Per language the
// best row is taken as BestRow ranks them: matched by the hash first, then
// a subtitle of one file, then hearing-impaired or not as asked, then the
// most downloaded; of a subtitle in several files only the first counts.
// Raises nothing.
SubtitleChoices ChooseSubtitles(SubtitleService& service, const MovieIdentity& movie,
                                const std::vector<WantedLanguage>& wanted, bool hearingImpaired);

} // namespace quenmark
