/*
 * Answers XML-RPC calls of a subtitle service and decides whether downloads are within quota.
 * Answer screens and parses a request and passes it to Call, where LogIn stores a session under a
 * random token and the other methods look that token up. Search results carry the session's
 * separate key inside their download links. Download takes the key out again to find whose count
 * to raise. Sessions and counts live in the XmlRpcSessions object, while the search itself is a
 * free function over the list it is given.
 */
#include "tests/service/XmlRpcDemo.h"

#include "tests/service/HttpMessage.h"
#include "tests/service/RestCatalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

namespace quenmark::test {

namespace {

// The search stops once this many entries have been found.
constexpr std::size_t kMaxResults = 500;
// Logging in beyond this number pushes out a stored session.
constexpr std::size_t kMaxSessions = 10000;

// The cast matters: isspace is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// A whole number sent as a number or as text ("63350", "tt0063350", "524288.0"); -1 otherwise.
long long WholeNumber(std::string_view value) {
    std::string text = AsciiLower(Trimmed(value));
    if (text.starts_with("tt"))
        text.erase(0, 2);
    if (text.starts_with("+"))
        text.erase(0, 1);
    const auto dot = text.find('.');
    if (dot != std::string::npos) {
        // A fraction passes if it is nothing but zeros: "524288.0" becomes 524288, while "1.5"
        // gives -1.
        if (text.find_first_not_of('0', dot + 1) != std::string::npos)
            return -1;
        text.resize(dot);
    }
    // Eighteen digits fit a long long, so stoll cannot throw. Signs left at this point, such as a
    // minus, are refused too.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(text);
}

// Lower-cases the name and cuts it at the last dot: "Heat.1995.srt" gives "heat.1995". A name
// without a dot is kept whole.
std::string Stem(std::string_view name) {
    std::string lower = AsciiLower(name);
    const auto dot = lower.rfind('.');
    return dot == std::string::npos ? lower : lower.substr(0, dot);
}

// Gives 26 letters and digits; LogIn draws one word for the token and another for the link key.
std::string RandomWord() {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string word;
    for (int i = 0; i < 26; ++i)
        word += kLetters[random() % kLetters.size()];
    return word;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// A missing member reads as empty, so callers cannot tell it from one that is present but blank.
std::string Get(const Members& members, std::string_view name) {
    for (const auto& [n, v] : members)
        if (n == name)
            return v;
    return "";
}

// Replaces the value where the name exists and appends otherwise, so no second entry of that name
// is added.
void Set(Subtitle& s, const std::string& name, std::string value) {
    for (auto& [n, v] : s.Others)
        if (n == name) {
            v = std::move(value);
            return;
        }
    s.Others.emplace_back(name, std::move(value));
}

// "/download/sid-KEY/rest" -> {"KEY", "/download/rest"}.
std::pair<std::string, std::string> SplitSession(std::string_view path) {
    constexpr std::string_view kPrefix = "/download/sid-";
    if (!path.starts_with(kPrefix))
        return {"", std::string(path)};
    const auto slash = path.find('/', kPrefix.size());
    // Without a slash after the key there is no file part, so the path is returned unchanged with
    // no key.
    if (slash == std::string_view::npos)
        return {"", std::string(path)};
    return {std::string(path.substr(kPrefix.size(), slash - kPrefix.size())),
            "/download/" + std::string(path.substr(slash + 1))};
}

// Reverses SplitSession: with key "abc", "/download/file/7" becomes "/download/sid-abc/file/7".
// The 10 is the length of "/download/"; a link without that part stays as it is.
std::string WithSession(std::string link, const std::string& key) {
    const auto at = link.find("/download/");
    if (at != std::string::npos)
        link.insert(at + 10, "sid-" + key + "/");
    return link;
}

} // namespace

// Makes client text fit for a log line: JSON escaping keeps line breaks and quotes from splitting
// it, and the replace handler substitutes invalid UTF-8 where dump would otherwise throw.
std::string Quoted(std::string_view value) {
    std::string text = nlohmann::json(std::string(value))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The cut removes the closing quote, so one is put back after the dots.
    if (text.size() > 120)
        text = text.substr(0, 120) + "...\"";
    return text;
}

// One criterion decides, the first filled in of hash, IMDb id, tag and free text; a query with
// both moviehash and query is matched by hash alone. Language, season and episode then narrow the
// result.
std::vector<Subtitle> FindSubtitles(const std::vector<Subtitle>& subtitles, const Members& query) {
    const auto param = [&](std::string_view name) { return Trimmed(Get(query, name)); };
    const std::string hash = AsciiLower(param("moviehash"));
    const std::string size = param("moviebytesize");
    const std::string imdb = param("imdbid");
    const std::string tag = Stem(param("tag"));
    const std::set<std::string> wanted = SearchWords(param("query"));
    std::string matchedBy = !hash.empty()     ? "moviehash"
                            : !imdb.empty()   ? "imdbid"
                            : !tag.empty()    ? "tag"
                            : !wanted.empty() ? "fulltext"
                                              : "";
    std::set<std::string> languages;
    for (const auto& word : SearchWords(param("sublanguageid")))
        languages.insert(word);
    // An empty set means no language filter, so "all" anywhere in the list lifts it.
    if (languages.contains("all"))
        languages.clear();
    std::vector<Subtitle> found;
    // Language, season or episode alone do not start a search.
    if (matchedBy.empty())
        return found;
    for (std::size_t i = 0; i < subtitles.size() && found.size() < kMaxResults; ++i) {
        const Members m = SubtitleMembers(subtitles[i], i);
        if (!languages.empty() && !languages.contains(Get(m, "SubLanguageID")))
            continue;
        bool match = false;
        // The byte size is an extra condition when given, compared as a number.
        if (matchedBy == "moviehash")
            match = Get(m, "MovieHash") == hash &&
                    (size.empty() || WholeNumber(Get(m, "MovieByteSize")) == WholeNumber(size));
        else if (matchedBy == "imdbid") {
            const long long id = WholeNumber(imdb);
            // The id > 0 test matters because WholeNumber gives -1 for unreadable text; without it
            // a bad id would match entries whose own ids are unreadable. Comparing the parent as
            // well lets a series id find its episodes.
            match = id > 0 && (WholeNumber(Get(m, "IDMovieImdb")) == id ||
                               WholeNumber(Get(m, "SeriesIMDBParent")) == id);
        } else if (matchedBy == "tag") {
            match =
                tag == AsciiLower(Get(m, "MovieReleaseName")) || tag == Stem(Get(m, "SubFileName"));
        } else {
            const auto have = SearchWords(Get(m, "MovieName") + " " + Get(m, "MovieNameEng") + " " +
                                          Get(m, "MovieYear") + " " + Get(m, "MovieReleaseName"));
            // Every wanted word must occur, in any order: "1995 heat" finds an entry with the
            // words 1995, dvdrip and heat. std::includes needs both ranges sorted.
            match = std::includes(have.begin(), have.end(), wanted.begin(), wanted.end());
        }
        // Season and episode, when given, narrow the results to TV episodes.
        for (const auto& [key, member] :
             {std::pair{"season", "SeriesSeason"}, std::pair{"episode", "SeriesEpisode"}}) {
            const std::string given = param(key);
            // Comparing as numbers makes "05" equal "5". An entry that is not an episode fails as
            // soon as either value is given.
            if (!given.empty() && (Get(m, "MovieKind") != "episode" ||
                                   WholeNumber(given) != WholeNumber(Get(m, member))))
                match = false;
        }
        if (!match)
            continue;
        // Works on a copy, so the list being served does not gain the MatchedBy member.
        Subtitle s = subtitles[i];
        Set(s, "MatchedBy", matchedBy);
        found.push_back(std::move(s));
    }
    return found;
}

XmlRpcSessions::XmlRpcSessions(DemoAccounts accounts) : accounts_(std::move(accounts)) {}

// Names the user for the log but leaves out the token and the link key.
std::string XmlRpcSessions::Describe(const Session& s) const {
    return "session=" + (s.user.empty() ? std::string("anonymous") : "user:" + Quoted(s.user));
}

// The stored function is asked for further downloads by the same user, so that a quota can span
// two faces; Count passes it an empty name for anonymous clients.
void XmlRpcSessions::CountAlso(std::function<int(const std::string&)> otherFace) {
    otherFace_ = std::move(otherFace);
}

// Takes the identities built by LogIn and Download: "user:anna" asks the other face about "anna",
// while an "ip:" identity asks about "". Looking up an unknown identity adds it with a count of 0.
int XmlRpcSessions::Count(const std::string& who) {
    const std::string user = who.starts_with("user:") ? who.substr(5) : "";
    return counts_[who] + (otherFace_ ? otherFace_(user) : 0);
}

int XmlRpcSessions::Limit(const std::string& who) const {
    return who.starts_with("user:") ? accounts_.userLimit : accounts_.anonymousLimit;
}

// Cheap text checks come before parsing: declarations of document types or entities are refused,
// and both methodCall tags must be present. What passes is parsed, checked for a method name and
// given to Call.
XmlRpcSessions::Reply XmlRpcSessions::Answer(std::string_view body,
                                             const std::vector<Subtitle>& served,
                                             std::string_view peer) {
    if (body.find("<!DOCTYPE") != std::string_view::npos ||
        body.find("<!ENTITY") != std::string_view::npos ||
        body.find("<methodCall") == std::string_view::npos ||
        body.find("</methodCall>") == std::string_view::npos)
        return {MakeFaultAnswer(-32700, "parse error. not well formed"), "fault -32700"};
    const RecordedCall call = ParseCall(body);
    // LogIn takes four strings; any other type is invalid XML-RPC here.
    const bool typedLogIn = call.method == "LogIn" &&
                            std::any_of(call.kinds.begin(), call.kinds.end(),
                                        [](const std::string& kind) { return kind != "string"; });
    if (call.method.empty() || typedLogIn)
        return {MakeFaultAnswer(-32600, "server error. invalid xml-rpc. not conforming to spec."),
                "fault -32600"};
    return Call(call, served, peer);
}

XmlRpcSessions::Reply XmlRpcSessions::Call(const RecordedCall& call,
                                           const std::vector<Subtitle>& served,
                                           std::string_view peer) {
    const auto& p = call.params;
    // Pairs the XML answer with one log line of the form "LogIn ... -> 200 OK".
    const auto reply = [&](std::string document, std::string summary, std::string_view status) {
        return Reply{std::move(document),
                     call.method + " " + summary + " -> " + std::string(status)};
    };
    if (call.method == "LogIn") {
        if (p.size() < 4)
            return reply(MakeStatusAnswer("408 Invalid parameters"), "(missing parameters)",
                         "408 Invalid parameters");
        // p[1], the password, is left out of the log.
        std::string log =
            "user=" + Quoted(p[0]) + " language=" + Quoted(p[2]) + " useragent=" + Quoted(p[3]);
        // Tested before the credentials, so a blank user agent gives 411 even when the password is
        // wrong.
        if (Trimmed(p[3]).empty())
            return reply(MakeStatusAnswer("411 Empty or invalid useragent"), log,
                         "411 Empty or invalid useragent");
        Session session;
        // Name and password both empty mean an anonymous login; if either is filled, both must
        // match the account.
        if (!p[0].empty() || !p[1].empty()) {
            if (p[0] != accounts_.user || p[1] != accounts_.password)
                return reply(MakeStatusAnswer("401 Unauthorized"), log, "401 Unauthorized");
            session.user = p[0];
            // who is the identity downloads are counted under. Sessions of one user share a count,
            // and anonymous ones share it by client address.
            session.who = "user:" + p[0];
        } else {
            session.who = "ip:" + std::string(peer);
        }
        session.key = RandomWord();
        // Makes room by dropping the first session in the container's order, which need not be the
        // oldest because tokens are random.
        if (sessions_.size() >= kMaxSessions)
            sessions_.erase(sessions_.begin());
        FakeConfig answer;
        answer.token = RandomWord();
        // Has to come before the move below, which empties session.
        log += " " + Describe(session);
        sessions_[answer.token] = std::move(session);
        return reply(MakeLogInAnswer(answer), log, "200 OK");
    }
    // Checked before the session, so an unknown method gets its fault even without a valid token.
    if (call.method != "LogOut" && call.method != "NoOperation" && call.method != "SearchSubtitles")
        return {MakeFaultAnswer(-32601, "Unknown method"), "fault -32601 " + Quoted(call.method)};
    // The token is the first parameter; a call without parameters is treated like one with an
    // unknown token.
    const auto it = p.empty() ? sessions_.end() : sessions_.find(p[0]);
    if (it == sessions_.end())
        return reply(MakeStatusAnswer("406 No session"), "session=none", "406 No session");
    const Session& session = it->second;
    // Built before the LogOut branch, where erase leaves session dangling.
    const std::string described = Describe(session);
    if (call.method == "LogOut") {
        sessions_.erase(it);
        return reply(MakeLogOutAnswer(), described, "200 OK");
    }
    if (call.method == "NoOperation") {
        const int count = Count(session.who);
        FakeConfig answer;
        DownloadLimits& d = answer.downloadLimits.emplace();
        d.client_ip = std::string(peer);
        d.client_24h_download_count = std::to_string(count);
        d.client_24h_download_limit = std::to_string(Limit(session.who));
        d.limit_check_by = session.user.empty() ? "client_ip" : "user_id";
        d.user_id = session.user.empty() ? "0" : accounts_.userId;
        // Counts from the other face can exceed the limit, so the remainder stops at 0: limit 5
        // with count 7 leaves 0, not -2.
        answer.downloadQuota = std::max(0, Limit(session.who) - count);
        return reply(MakeNoOperationAnswer(answer), described + " count=" + std::to_string(count),
                     "200 OK");
    }
    std::string asked;
    for (const auto& [name, value] : call.members)
        asked += (asked.empty() ? "" : " ") + name + "=" + Quoted(value);
    std::vector<Subtitle> found = FindSubtitles(served, call.members);
    // Changes the copies returned by FindSubtitles, so one client's key does not reach links given
    // to another.
    for (Subtitle& s : found)
        for (auto& [name, value] : s.Others)
            if (name == "SubDownloadLink" || name == "ZipDownloadLink")
                value = WithSession(value, session.key);
    const std::string summary =
        described + " [" + asked + "] " + std::to_string(found.size()) + " results";
    // Nothing found is the boolean false, as the service answers.
    return reply(found.empty() ? MakeNothingFoundAnswer() : MakeSearchAnswer(found), summary,
                 "200 OK");
}

// Drops the key without looking the session up or counting a download.
std::string XmlRpcSessions::WithoutSession(std::string_view path) {
    return SplitSession(path).second;
}

// Charges the download to the session named in the link, or to the client address when there is no
// key or no session has it, for example after LogOut.
XmlRpcSessions::Grant XmlRpcSessions::Download(std::string_view path, std::string_view peer) {
    auto [key, plain] = SplitSession(path);
    std::string who = "ip:" + std::string(peer);
    if (!key.empty())
        for (const auto& [token, s] : sessions_)
            if (s.key == key)
                who = s.who;
    const int limit = Limit(who);
    Grant grant;
    grant.path = std::move(plain);
    // Tested before counting: with a limit of 2, counts 0 and 1 pass and the third download is
    // refused. A refusal does not raise the count.
    grant.allowed = Count(who) < limit;
    if (grant.allowed)
        ++counts_[who];
    else
        grant.refusal =
            "You have downloaded your allowed " + std::to_string(limit) + " subtitles for 24h.\n";
    // Read again so that the log shows the count including this download.
    const int count = Count(who);
    grant.summary = "download " + grant.path + " " +
                    (who.starts_with("user:") ? "user=" + Quoted(who.substr(5)) : "anonymous") +
                    " count=" + std::to_string(count) + (grant.allowed ? "" : " refused: quota");
    return grant;
}

// Gives a plain text page for an exact id after the prefix, compared as text; another path or an
// unknown id gives nullopt.
std::optional<std::string> XmlRpcSessions::Page(std::string_view path,
                                                const std::vector<Subtitle>& served) const {
    constexpr std::string_view kPrefix = "/subtitles/";
    if (!path.starts_with(kPrefix))
        return std::nullopt;
    const std::string id(path.substr(kPrefix.size()));
    for (std::size_t i = 0; i < served.size(); ++i) {
        const Members m = SubtitleMembers(served[i], i);
        if (Get(m, "IDSubtitle") == id)
            return Get(m, "MovieName") + " (" + Get(m, "MovieYear") + ")\n" +
                   Get(m, "LanguageName") + ", " + Get(m, "SubFileName") +
                   "\nRelease: " + Get(m, "MovieReleaseName") +
                   "\nDownload: " + Get(m, "ZipDownloadLink") + "\n";
    }
    return std::nullopt;
}

} // namespace quenmark::test
