#pragma once

#include "workflow/FetchChoice.h"
#include "workflow/ServiceChoice.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace quenmark::cli {

using FetchLanguage = WantedLanguage;

// What `fetch` was asked to do, its arguments read.
struct FetchPlan {
    std::vector<std::filesystem::path> movies;
    std::vector<FetchLanguage> languages;
    bool force = false;
    bool dryRun = false;
    bool hearingImpaired = false;
    bool json = false;
    bool progressBar = false; // standard error is a terminal
    bool fit = true;          // fit each saved subtitle to the movie's speech
    int tryNext = 0;          // more downloads per language while it does not fit
    ServiceSettings settings;
};

// Fetches the subtitles of the plan's movies: one line per movie on `out`,
// progress and the summary on `err`. The exit status. With `fit`, each line
// ends with each saved language's verdict ("(en: fitted +2.4 s)"), and a
// JSON line carries "fit": {"en": {"verdict", "offset", "speed", "splits",
// "score", "written", "sentence"}}.
int RunFetch(const FetchPlan& plan, std::ostream& out, std::ostream& err);

// A subtitle of that language beside the movie already, under the name a
// download gives it (`<name>.<code>[.hi].<ext>`, see ExistingSubtitle).
bool HasSubtitle(const std::filesystem::path& movie, const std::string& iso);

} // namespace quenmark::cli
