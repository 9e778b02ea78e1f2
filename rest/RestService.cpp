#include "rest/RestService.h"

#include "rest/RestAnswers.h"
#include "rest/RestDocuments.h"
#include "rest/RestLanguages.h"
#include "rest/RestPolicy.h"
#include "rest/RestQuery.h"
#include "rest/RestUrls.h"
#include "service/AntiFreeze.h"

namespace quenmark {

namespace {

RequestBudget MakeBudget(const RestServiceOptions& options) {
    BudgetPlace place;
    if (options.budgetFolder.empty())
        place = BudgetPlaceFromEnvironment();
    else
        place.folder = options.budgetFolder;
    return RequestBudget(place.folder, options.budgetRules.value_or(place.rules), options.clock);
}

} // namespace

RestService::RestService(RestServiceOptions options)
    : options_(std::move(options)), endpoint_(options_.endpoint), budget_(MakeBudget(options_)) {
    if (!options_.clock)
        options_.clock = SystemRestClock();
    CurlOptions curl;
    curl.userAgent = options_.userAgent;
    curl.connectTimeOut = options_.connectTimeOut;
    curl.silenceTimeOut = options_.silenceTimeOut;
    curl.totalTimeOut = options_.totalTimeOut;
    curl.idle = [] { return AntiFreeze::Instance().Dispatch(); };
    transport_ = std::make_unique<CurlTransport>(std::move(curl));
}

RestService::~RestService() = default;

// Names the host of the current endpoint, which after a log-in may differ from the configured one.
CallFailure RestService::Failure(FailureKind kind, std::string detail) const {
    return CallFailure{kind, HostOf(endpoint_), std::move(detail)};
}

std::string RestService::HostName() const {
    return HostOf(endpoint_);
}

// Uses the same parser as Search, so text that passes here is not refused there for its languages.
std::optional<std::string> RestService::LanguageProblem(const std::string& languages) const {
    const RestLanguageFilter filter = ParseLanguageBox(languages);
    if (filter.unknown)
        return UnknownLanguageMessage(*filter.unknown);
    return std::nullopt;
}

CallResult RestService::NoOperation() {
    // Nothing to keep alive: the token lasts a day and the service asks for
    // no calls the user did not ask for.
    return StatusDocument("200 OK");
}

CallResult RestService::DownloadInfo() {
    if (!SessionToken().empty()) {
        const Reply reply = Send("GET", "/infos/user", "", std::nullopt, true);
        if (!reply.response)
            return *reply.failure;
        if (reply.response->status / 100 != 2)
            return StatusDocument(reply.response->StatusLine());
        const auto info = ParseUserInfoAnswer(reply.response->body);
        if (!info)
            return Failure(FailureKind::BadAnswer, info.problem);
        if (info.value->allowedDownloads)
            allowedDownloads_ = info.value->allowedDownloads;
        if (info.value->downloadsCount)
            downloadsCount_ = info.value->downloadsCount;
        if (info.value->userId)
            userId_ = info.value->userId;
    }
    // Without a session only what the service last told us is known.
    return DownloadLimitsDocument({allowedDownloads_, downloadsCount_, userId_});
}

CallResult RestService::Search(const std::string& languages, RestSearch search,
                               std::optional<RestSearch> whenNothing) {
    const RestLanguageFilter filter = ParseLanguageBox(languages);
    if (filter.unknown)
        return Failure(FailureKind::Refused, UnknownLanguageMessage(*filter.unknown));
    search.languages = filter.codes;
    std::vector<RestSearchPage> pages;
    std::size_t rows = 0;
    for (int page = 1;; ++page) {
        search.page = page;
        const Reply reply = Send("GET", "/subtitles", CanonicalQuery(search), std::nullopt, true);
        if (!reply.response)
            return *reply.failure;
        const CurlResponse& response = *reply.response;
        if (response.status / 100 != 2) {
            // The service answered and refused: its status reaches the page.
            return SearchDocument({}, StatusWithReason(response));
        }
        auto parsed = ParseSearchPage(response.body, search.moviehash);
        if (!parsed)
            return Failure(FailureKind::BadAnswer, parsed.problem);
        rows += parsed.value->rows.size();
        // A page short of what a page holds is the last, whatever total_pages
        // claims.
        const auto holds = parsed.value->perPage > 0
                               ? static_cast<std::size_t>(parsed.value->perPage)
                               : kRestPageSize;
        const bool more = page < parsed.value->totalPages && page < kMaxRestPages &&
                          parsed.value->items >= holds && !parsed.value->rows.empty();
        pages.push_back(std::move(*parsed.value));
        if (!more || rows >= kMaxAnswerRows)
            break;
    }
    if (rows == 0 && whenNothing)
        return Search(languages, std::move(*whenNothing), std::nullopt);
    return SearchDocument(pages);
}

CallResult RestService::SearchByHash(const std::string& languages, const std::string& movieHash,
                                     std::int64_t) {
    RestSearch search;
    search.moviehash = movieHash;
    return Search(languages, std::move(search), std::nullopt);
}

CallResult RestService::SearchByImdbId(const std::string& languages, std::int32_t imdbId) {
    // A TV show's id finds nothing as imdb_id: the service wants it as
    // parent_imdb_id, and one more query asks for it so.
    RestSearch search;
    search.imdb_id = std::to_string(imdbId);
    RestSearch show;
    show.parent_imdb_id = search.imdb_id;
    return Search(languages, std::move(search), std::move(show));
}

CallResult RestService::SearchByTitle(const std::string& languages, const TitleQuery& title) {
    RestSearch search;
    search.query = title.query;
    search.season_number = title.season;
    search.episode_number = title.episode;
    return Search(languages, std::move(search), std::nullopt);
}

} // namespace quenmark
