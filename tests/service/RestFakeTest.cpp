// The REST face of the local test service, spoken to in raw HTTP: what the
// client tests rely on when they use it.

#include "tests/service/LocalService.h"
#include "tests/service/RawHttp.h"

#include "api/Gunzip.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <thread>

namespace quenmark::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Checks over real connections the status, headers and JSON that a LocalService answers for a
// given RestConfig. The cases build a RawCall with the helpers below, send it with Send or over a
// connection they hold, and read the body through Json. Each case starts its own service and
// configures it before the first request, so quotas, tokens, scripted faults and recorded requests
// begin fresh. Within a case that state carries over from one request to the next, so the order of
// the sends is part of what is checked.
const std::string kApi(kRestBasePath);
constexpr char kHash[] = "0123456789abcdef";

// The target is taken as written, query included and nothing encoded, which the canonical-form
// cases depend on. Key, agent and host stay at RawCall's defaults. Paths that already carry the
// base path, such as a redirect's Location, must not go through here or they would get it twice.
RawCall Get(std::string target) {
    RawCall call;
    call.target = kApi + std::move(target);
    return call;
}

// The header list is assigned whole, so the token has to be appended after it. An empty token
// sends no Authorization header at all, which is how the download case reaches the anonymous
// quota.
RawCall PostJson(std::string route, std::string body, std::string token = "") {
    RawCall call;
    call.method = "POST";
    call.target = kApi + std::move(route);
    call.body = std::move(body);
    call.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    if (!token.empty())
        call.headers.emplace_back("Authorization", "Bearer " + token);
    return call;
}

// Works on its own copy, so the caller's call stays without a token. It appends and does not
// replace: a call that already has an Authorization header would end up with two.
RawCall WithToken(RawCall call, const std::string& token) {
    call.headers.emplace_back("Authorization", "Bearer " + token);
    return call;
}

// Parses with exceptions turned off, so a body that is not JSON gives a discarded value instead of
// throwing. The fault case tests for exactly that.
json Json(const RawReply& reply) {
    return json::parse(reply.body, nullptr, false);
}

// A quota of two lets a case use it up in two downloads. The fields left alone keep RestUser's
// defaults, and the user info expected further down repeats them, so changing a default there
// breaks that comparison.
RestUser Alice() {
    RestUser u;
    u.username = "alice";
    u.password = "s3cret";
    u.allowed_downloads = 2;
    return u;
}

TEST(RestFake, EveryRequestNeedsTheKeyAndAUserAgent) {
    LocalService service;
    service.ConfigureRest({});
    // An empty key or agent stands for a missing one: the recorded request of the third case has
    // no User-Agent header, not an empty one.
    struct Case {
        const char* name;
        std::string key;
        std::string agent;
        int status;
    };
    const Case cases[] = {
        {"no key", "", "Quenmark v1", 403},
        {"wrong key", "other-key", "Quenmark v1", 403},
        {"no user agent", "quenmark-test-key", "", 400},
        {"a library's default agent", "quenmark-test-key", "curl/7.88.1", 400},
        {"both", "quenmark-test-key", "Quenmark v1", 200},
    };
    // One connection serves all five calls, so a 403 or 400 must leave it open for the next call;
    // the connection count at the end proves it.
    RawConnection connection(service.Port());
    for (const Case& c : cases) {
        RawCall call = Get("/subtitles");
        call.apiKey = c.key;
        call.agent = c.agent;
        const RawReply reply = connection.Send(call);
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.status == 403) {
            EXPECT_EQ(reply.body, R"({"message":"You cannot consume this service","status":403})");
        }
        EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8") << c.name;
        // The header is expected on refusals as well as on the 200, and although this
        // configuration leaves requestsPerSecond at 0: it is announced even where no limit is
        // enforced.
        EXPECT_EQ(reply.Header("RateLimit-Limit"), "5") << c.name;
    }
    const auto recorded = service.RestRequests();
    // Stops the case here on a mismatch, because the fixed indexes below would otherwise read past
    // the end. Requests are recorded in the order sent, so index n belongs to case n.
    ASSERT_EQ(recorded.size(), std::size(cases));
    EXPECT_EQ(recorded[0].Header("user-agent"), "Quenmark v1");
    EXPECT_EQ(recorded[2].Header("User-Agent"), std::nullopt);
    EXPECT_EQ(recorded[4].method, "GET");
    EXPECT_EQ(recorded[4].target, "/api/v1/subtitles");
    // All over one kept-alive connection.
    EXPECT_EQ(recorded[0].connection, recorded[4].connection);
    EXPECT_EQ(service.Connections(), 1u);
}

// The canonical form has its parameters sorted by name, values in lower case, spaces as "+",
// numbers without leading zeros, lists sorted without duplicates, and empty or default values left
// out. For example, "?episode_number=05&query=arrow&season_number=2" is already in order, yet 05
// must become 5, so it gets a 301.
TEST(RestFake, NonCanonicalSearchesAreRedirectedToTheCanonicalForm) {
    LocalService service;
    service.ConfigureRest({});
    struct Case {
        std::string query;    // after "/subtitles"
        std::string location; // "": answered, no redirect
    };
    const std::string s = kApi + "/subtitles";
    // Some spellings count as canonical although another exists: "languages=en%2Cfr" is answered
    // directly, just as "en,fr" is the target of a redirect. "%20" has no such freedom and is sent
    // on to "+".
    const Case cases[] = {
        {"?languages=en&moviehash=0123456789abcdef", ""},
        {"?moviehash=0123456789abcdef&languages=en",
         s + "?languages=en&moviehash=0123456789abcdef"},
        {"?languages=en&page=1", s + "?languages=en"},
        {"?languages=en&page=2", ""},
        {"?page=1", s},
        {"?hearing_impaired=include&type=all&machine_translated=exclude", s},
        {"?languages=&query=harbour", s + "?query=harbour"},
        {"?query=Night+Harbour", s + "?query=night+harbour"},
        {"?query=night%20harbour", s + "?query=night+harbour"},
        {"?query=night+harbour", ""},
        {"?query=caf%C3%A9", ""},
        {"?imdb_id=tt1234567", s + "?imdb_id=1234567"},
        {"?imdb_id=0123456", s + "?imdb_id=123456"},
        {"?episode_number=05&query=arrow&season_number=2",
         s + "?episode_number=5&query=arrow&season_number=2"},
        {"?episode_number=5&query=arrow&season_number=2", ""},
        {"?languages=fr,en", s + "?languages=en,fr"},
        {"?languages=en%2Cfr", ""},
        {"?languages=pt-BR", s + "?languages=pt-br"},
        {"?languages=en,en", s + "?languages=en"},
        {"?query=harbour&languages=en", s + "?languages=en&query=harbour"},
        {"?moviehash_match=only&moviehash=0123456789abcdef",
         s + "?moviehash=0123456789abcdef&moviehash_match=only"},
        {"?", s},
        {"?languages=en&", s + "?languages=en"},
    };
    for (const Case& c : cases) {
        const RawReply reply = Send(service.Port(), Get("/subtitles" + c.query));
        if (c.location.empty()) {
            EXPECT_EQ(reply.status, 200) << c.query;
            EXPECT_TRUE(Json(reply).contains("data")) << c.query;
            continue;
        }
        EXPECT_EQ(reply.status, 301) << c.query;
        EXPECT_EQ(reply.Header("Location"), c.location) << c.query;
        EXPECT_EQ(reply.body, "") << c.query;
        // 86400 seconds is one day, so a caching client may go on using the redirect without
        // asking again.
        EXPECT_EQ(reply.Header("Cache-Control"), "public, max-age=86400") << c.query;
        // The redirect's target is itself canonical.
        RawCall again;
        // Location already starts with the base path, so it is set directly instead of through
        // Get.
        again.target = c.location;
        EXPECT_EQ(Send(service.Port(), again).status, 200) << c.location;
    }
    // This hash has 15 digits, one too few, and capitals. The redirect to lower case comes before
    // the length check, so it answers 301; the same hash in lower case then gets the 400.
    EXPECT_EQ(Send(service.Port(), Get("/subtitles?moviehash=0123456789ABCDE")).status, 301);
    const RawReply shortHash = Send(service.Port(), Get("/subtitles?moviehash=0123456789abcde"));
    EXPECT_EQ(shortHash.status, 400);
    EXPECT_EQ(shortHash.body, "");
    // An unknown parameter is refused, not ignored: the name the search knows is season_number.
    EXPECT_EQ(Send(service.Port(), Get("/subtitles?season=2")).status, 400);
}

// Follows one user through refused log-ins, a session, its expiry, a second log-in and the
// log-out. The log-in limit is on throughout, so the pauses between log-ins are needed: without
// them a 429 would take the place of the expected status.
TEST(RestFake, LogInBaseHostUserInfoAndLogOut) {
    LocalService service;
    RestConfig config;
    config.users = {Alice()};
    // One download is spent beforehand, so the user info has to work out remaining_downloads as 2
    // - 1 = 1.
    config.users[0].downloads_count = 1;
    config.baseUrl = "localhost";
    config.loginRateLimit = true;
    // One log-in a "second", made short so the case need not sit through real ones.
    config.second = 300ms;
    service.ConfigureRest(config);
    const unsigned short port = service.Port();

    const RawReply wrong = Send(port, PostJson("/login", R"({"username":"alice","password":"x"})"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(Json(wrong)["status"], 401);
    RawCall noType = PostJson("/login", R"({"username":"alice","password":"s3cret"})");
    // Removes Content-Type, and Accept with it, while the body stays valid, so the 415 can only
    // come from the headers.
    noType.headers.clear();
    // Waits out the shortened second plus a margin of 100 ms, so the log-in just sent no longer
    // counts against the limit.
    std::this_thread::sleep_for(config.second + 100ms); // one log-in a second
    EXPECT_EQ(Send(port, noType).status, 415);

    // Follows the 415 without a pause and still succeeds: a request refused for its missing
    // content type does not use up the second's log-in.
    const RawReply login =
        Send(port, PostJson("/login", R"({"username":"alice","password":"s3cret"})"));
    ASSERT_EQ(login.status, 200) << login.body;
    const json answer = Json(login);
    const std::string token = answer["token"];
    EXPECT_GT(token.size(), 150u);
    // Two dots make three parts, the shape of a JSON Web Token.
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2);
    EXPECT_EQ(answer["base_url"], "localhost");
    EXPECT_EQ(answer["user"]["allowed_downloads"], 2);
    EXPECT_EQ(answer["status"], 200);
    const RawReply tooSoon =
        Send(port, PostJson("/login", R"({"username":"alice","password":"s3cret"})"));
    EXPECT_EQ(tooSoon.status, 429);
    // The header carries whole seconds, so it says 1 even though the configured second lasts only
    // 300 ms here.
    EXPECT_EQ(tooSoon.Header("Retry-After"), "1");

    // The client moves to the base host: the recorded Host shows it.
    RawCall infos = WithToken(Get("/infos/user"), token);
    // Changes only the Host header; the call still goes to the same port. The service records the
    // name with the port appended.
    infos.host = "localhost";
    const RawReply user = Send(port, infos);
    ASSERT_EQ(user.status, 200);
    // Compares the whole object, so an extra or missing member fails as much as a wrong value.
    EXPECT_EQ(Json(user)["data"],
              json::parse(R"({"allowed_downloads":2,"allowed_translations":1,"level":"Sub leecher",
                "user_id":123456,"ext_installed":false,"vip":false,"downloads_count":1,
                "remaining_downloads":1,"username":"alice"})"));
    EXPECT_EQ(service.RestRequests().back().Header("Host"), "localhost:" + std::to_string(port));
    EXPECT_EQ(service.RestRequests().back().Header("Authorization"), "Bearer " + token);
    EXPECT_EQ(service.RestEndpoint("localhost"),
              "http://localhost:" + std::to_string(port) + "/api/v1");

    EXPECT_EQ(Send(port, Get("/infos/user")).status, 401);
    service.ExpireRestTokens();
    EXPECT_EQ(Send(port, infos).status, 401);
    // Searching needs no token, but a token that is sent must be valid: an expired one gets 401
    // where a call without Authorization would be answered.
    EXPECT_EQ(Send(port, WithToken(Get("/subtitles"), token)).status, 401);

    std::this_thread::sleep_for(config.second + 100ms);
    // The conversion to a string throws if the answer has no token, so a 429 here ends the case
    // instead of passing an empty token on.
    const std::string fresh = Json(
        Send(port, PostJson("/login", R"({"username":"alice","password":"s3cret"})")))["token"];
    EXPECT_NE(fresh, token);
    RawCall logout = WithToken(Get("/logout"), fresh);
    logout.method = "DELETE";
    const RawReply bye = Send(port, logout);
    EXPECT_EQ(bye.status, 200);
    EXPECT_EQ(bye.body, R"({"message":"token successfully destroyed","status":200})");
    EXPECT_EQ(Send(port, WithToken(Get("/infos/user"), fresh)).status, 401);
}

// baseUrl is left empty, so the answer takes its name from the request's Host header. The name
// comes back bare, without the port that the header carries.
TEST(RestFake, BaseUrlIsTheHostLoggedInToUnlessConfigured) {
    LocalService service;
    RestConfig config;
    config.users = {Alice()};
    service.ConfigureRest(config);
    RawCall call = PostJson("/login", R"({"username":"alice","password":"s3cret"})");
    call.host = "localhost";
    EXPECT_EQ(Json(Send(service.Port(), call))["base_url"], "localhost");
}

TEST(RestFake, ServesTheSameOverTls) {
    TestCa ca;
    ServiceOptions options;
    // The certificate is issued for the address the client connects to, by a CA made for this
    // case. The client below has to be given that CA itself.
    options.tls = ca.Issue({"127.0.0.1"});
    LocalService service(options);
    service.ConfigureRest({});
    // rfind with position 0 looks only at the start of the string, so a result of 0 means the
    // endpoint begins with https and the address.
    EXPECT_EQ(service.RestEndpoint().rfind("https://127.0.0.1:", 0), 0u);

    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.add_certificate_authority(asio::buffer(ca.CertPem()));
    // Makes the handshake check the server's certificate against the CA added above. A failed
    // handshake throws and so fails the case.
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
    stream.lowest_layer().connect({asio::ip::make_address_v4("127.0.0.1"), service.Port()});
    stream.handshake(asio::ssl::stream_base::client);
    std::string pending;
    for (int i = 0; i < 2; ++i) { // twice over the one connection
        asio::write(stream, asio::buffer(Get("/subtitles").Bytes(service.Port())));
        const RawReply reply = ReadReply(stream, pending);
        EXPECT_EQ(reply.status, 200);
        // With an empty catalogue a search is still a normal JSON answer, with a count of 0.
        EXPECT_EQ(Json(reply)["total_count"], 0);
    }
    EXPECT_EQ(service.Connections(), 1u);
}

// Generated ids run upwards from 900001, so index 20 is 900021. The 120 entries at 50 a page make
// three pages of 50, 50 and 20.
TEST(RestFake, SearchesFilterPageAndPutHashMatchesFirst) {
    LocalService service;
    RestConfig config;
    config.subtitles = GeneratedRestSubtitles(120);
    // Gives every tenth entry the same title, twelve in all. Indexes 20 and 70, which get the hash
    // below, are among them, so a hash search can find the other ten through the shared feature.
    for (std::size_t i : {0u, 10u, 20u, 30u, 40u, 50u, 60u, 70u, 80u, 90u, 100u, 110u})
        config.subtitles[i].title = "Night Harbour"; // same imdb id: one feature
    config.subtitles[20].moviehash = kHash;
    config.subtitles[70].moviehash = kHash;
    // One override sets a member to null, the next replaces a text with characters that HTML would
    // escape, and omit removes a nested member by its path within the attributes. All three are
    // checked on the second hash match.
    config.subtitles[70].attributesOverride = {{"comments", nullptr}, {"release", "A & <B>"}};
    config.subtitles[70].omit = {"/feature_details/year"};
    service.ConfigureRest(config);

    const json first = Json(Send(service.Port(), Get("/subtitles")));
    EXPECT_EQ(first["total_count"], 120);
    EXPECT_EQ(first["total_pages"], 3);
    EXPECT_EQ(first["per_page"], 50);
    EXPECT_EQ(first["page"], 1);
    EXPECT_EQ(first["data"].size(), 50u);
    EXPECT_EQ(first["data"][0]["id"], "900001");
    EXPECT_EQ(first["data"][0]["type"], "subtitle");
    // The member belongs to searches by hash; a plain listing must leave it out entirely, not send
    // false.
    EXPECT_FALSE(first["data"][0]["attributes"].contains("moviehash_match"));
    const json last = Json(Send(service.Port(), Get("/subtitles?page=3")));
    EXPECT_EQ(last["page"], 3);
    EXPECT_EQ(last["data"].size(), 20u);
    // A page past the last one holds an empty list.
    EXPECT_EQ(Json(Send(service.Port(), Get("/subtitles?page=4")))["data"].size(), 0u);

    const json hash = Json(Send(service.Port(), Get("/subtitles?moviehash=0123456789abcdef")));
    ASSERT_EQ(hash["total_count"], 12); // two matches, then the rest of their feature
    EXPECT_EQ(hash["data"][0]["attributes"]["subtitle_id"], "900021");
    EXPECT_EQ(hash["data"][0]["attributes"]["moviehash_match"], true);
    const json overridden = hash["data"][1]["attributes"];
    EXPECT_EQ(overridden["moviehash_match"], true);
    EXPECT_TRUE(overridden["comments"].is_null());
    EXPECT_EQ(overridden["release"], "A & <B>");
    EXPECT_FALSE(overridden["feature_details"].contains("year"));
    // The third item shares the feature but not the hash, so it is marked false and comes after
    // both matches.
    EXPECT_EQ(hash["data"][2]["attributes"]["moviehash_match"], false);
    EXPECT_EQ(
        Json(
            Send(service.Port(),
                 Get("/subtitles?moviehash=0123456789abcdef&moviehash_match=only")))["total_count"],
        2);

    // The request has pt-br in its canonical lower case while the items say pt-BR, so the filter
    // must ignore case. The 30 hits fit on one page, so the loop sees all of them.
    const json english = Json(Send(service.Port(), Get("/subtitles?languages=en,pt-br")));
    EXPECT_EQ(english["total_count"], 30);
    for (const auto& item : english["data"])
        EXPECT_TRUE(item["attributes"]["language"] == "en" ||
                    item["attributes"]["language"] == "pt-BR");
    const json episodes = Json(Send(
        service.Port(), Get("/subtitles?episode_number=4&query=harbour+lights&season_number=1")));
    // Without this an empty result would let the loop below pass without checking anything.
    ASSERT_GE(episodes["total_count"], 1);
    for (const auto& item : episodes["data"]) {
        EXPECT_EQ(item["attributes"]["feature_details"]["feature_type"], "Episode");
        EXPECT_EQ(item["attributes"]["feature_details"]["episode_number"], 4);
        EXPECT_EQ(item["attributes"]["feature_details"]["parent_title"], "Harbour Lights");
    }
    const auto imdb = config.subtitles[1].imdb_id;
    const json byId = Json(Send(service.Port(), Get("/subtitles?imdb_id=" + std::to_string(imdb))));
    ASSERT_GE(byId["total_count"], 1);
    for (const auto& item : byId["data"])
        EXPECT_EQ(item["attributes"]["feature_details"]["imdb_id"], imdb);
}

TEST(RestFake, ScriptedFaultsComeFirstThenTheNormalAnswer) {
    LocalService service;
    RestConfig config;
    // The queue is used up in order: the 429 answers two requests, and the 503, the 502, the HTML
    // body and the 403 one each. The seventh search is the first to get the normal answer.
    config.faults["/subtitles"] = {
        RestFault::RateLimit(3, 2), RestFault::Of(RestFaultKind::Unavailable),
        RestFault::Of(RestFaultKind::BadGateway), RestFault::Of(RestFaultKind::NotJson),
        RestFault::Of(RestFaultKind::RefusedKey)};
    // Faults are queued per route, so this one stays untouched while the searches work through
    // theirs.
    config.faults["/infos/user"] = {RestFault::Of(RestFaultKind::Truncated)};
    service.ConfigureRest(config);
    RawConnection connection(service.Port());
    for (int i = 0; i < 2; ++i) {
        const RawReply limited = connection.Send(Get("/subtitles"));
        EXPECT_EQ(limited.status, 429);
        EXPECT_EQ(limited.Header("Retry-After"), "3");
        EXPECT_EQ(limited.body, R"({"message":"API rate limit exceeded"})");
    }
    const RawReply unavailable = connection.Send(Get("/subtitles"));
    EXPECT_EQ(unavailable.status, 503);
    EXPECT_EQ(unavailable.Header("Content-Type"), "text/html");
    EXPECT_NE(unavailable.body.find("<html>"), std::string::npos);
    EXPECT_EQ(connection.Send(Get("/subtitles")).status, 502);
    const RawReply notJson = connection.Send(Get("/subtitles"));
    EXPECT_EQ(notJson.status, 200);
    EXPECT_TRUE(Json(notJson).is_discarded());
    EXPECT_EQ(connection.Send(Get("/subtitles")).status, 403);
    EXPECT_EQ(connection.Send(Get("/subtitles")).status, 200);

    // Cut short: fewer bytes than announced, then the connection closes.
    const RawReply cut = connection.Send(Get("/infos/user"));
    // The call carries no token, so the normal answer being cut is the 401. Its status and
    // Content-Length arrive intact and only the body falls short.
    EXPECT_EQ(cut.status, 401);
    EXPECT_LT(cut.body.size(), std::stoul(*cut.Header("Content-Length")));

    service.AddRestFault("/subtitles", RestFault::Of(RestFaultKind::Stall));
    // Needs a connection of its own: the earlier one was closed by the truncated answer, and a
    // stalled request never gets a reply that would free its connection.
    RawConnection stalled(service.Port());
    EXPECT_FALSE(stalled.AnswersWithin(Get("/subtitles"), 300ms));
    service.AddRestFault("/subtitles", RestFault::Of(RestFaultKind::Close));
    // Status 0 is how a reply shows that the connection closed without sending a byte.
    EXPECT_EQ(Send(service.Port(), Get("/subtitles")).status, 0);
    EXPECT_EQ(Send(service.Port(), Get("/subtitles")).status, 200);
}

// The limit's second keeps its default of 1000 ms, so the case relies on all six requests going
// out within one real second. The first five fit the limit and the sixth is refused.
TEST(RestFake, EnforcedRequestRate) {
    LocalService service;
    RestConfig config;
    config.requestsPerSecond = 5;
    service.ConfigureRest(config);
    RawConnection connection(service.Port());
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i)
        statuses.push_back(connection.Send(Get("/subtitles")).status);
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 200, 429}));
}

TEST(RestFake, DownloadsSpendTheQuotaAndLinksServeTheText) {
    LocalService service;
    RestConfig config;
    config.users = {Alice()};
    config.anonymousAllowedDownloads = 1;
    config.subtitles = GeneratedRestSubtitles(2);
    // The name has a non-ASCII letter, to be percent-encoded in the link, and a ".fr" that must
    // not be taken for the file extension. The text uses CRLF and has to come back byte for byte.
    // The other generated entry keeps its own file, which is downloaded later.
    config.subtitles[1].files = {{77, "Ça.fr", 1, "1\r\n00:00:01,000 --> 00:00:02,000\r\nÇa\r\n"}};
    // "file" is the route of the link's GET, so the POST to /download is unaffected and still
    // grants the link.
    config.faults["file"] = {RestFault::Status(404)};
    service.ConfigureRest(config);
    const unsigned short port = service.Port();
    const std::string token = Json(
        Send(port, PostJson("/login", R"({"username":"alice","password":"s3cret"})")))["token"];

    const RawReply first = Send(port, PostJson("/download", R"({"file_id":77})", token));
    ASSERT_EQ(first.status, 200) << first.body;
    const json grant = Json(first);
    EXPECT_EQ(grant["file_name"], "Ça.fr.srt");
    EXPECT_EQ(grant["requests"], 1);
    EXPECT_EQ(grant["remaining"], 1);
    // The quota resets at the end of the UTC day; only the time is compared because the date
    // depends on when the case runs.
    EXPECT_TRUE(grant["reset_time_utc"].get<std::string>().ends_with("T23:59:59.999Z"));
    const std::string link = grant["link"];
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/download/";
    // The fetch below cuts the link by this prefix's length, so the case must stop if the link
    // starts differently.
    ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
    EXPECT_NE(link.find("/subfile/%C3%87a.fr.srt"), std::string::npos) << link;

    RawCall fetch;
    // "/download/" is 10 characters long, so stepping back 10 from the end of the prefix leaves
    // the path starting at its leading slash, without scheme, host and port.
    fetch.target = link.substr(prefix.size() - 10);
    // Links are fetched without an Api-Key, unlike the API routes, where a missing key gives 403.
    fetch.apiKey = "";
    EXPECT_EQ(Send(port, fetch).status, 404); // scripted once: the same link works next time
    const RawReply file = Send(port, fetch);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(file.body, "1\r\n00:00:01,000 --> 00:00:02,000\r\nÇa\r\n");
    // Only the fetch that delivered the file counts; the scripted 404 before it does not.
    EXPECT_EQ(service.RestLinkFetches(), 1);

    // The second grant spends Alice's quota of two. Fetching the link in between cost nothing, or
    // this would already be refused.
    EXPECT_EQ(Send(port, PostJson("/download", R"({"file_id":5500001})", token)).status, 200);
    const RawReply spent = Send(port, PostJson("/download", R"({"file_id":77})", token));
    EXPECT_EQ(spent.status, 406);
    const json refusal = Json(spent);
    // A refused download is not added to the count: requests stays at 2, and user info and the
    // service's own counter agree below.
    EXPECT_EQ(refusal["requests"], 2);
    EXPECT_EQ(refusal["remaining"], 0);
    EXPECT_EQ(refusal["message"].get<std::string>().rfind(
                  "You have downloaded your allowed 2 subtitles for 24h.", 0),
              0u);
    EXPECT_TRUE(refusal.contains("reset_time"));
    EXPECT_EQ(Json(Send(port, WithToken(Get("/infos/user"), token)))["data"]["downloads_count"], 2);
    EXPECT_EQ(service.RestDownloadsCount("alice"), 2);

    // Without a token: the anonymous quota, counted apart.
    EXPECT_EQ(Send(port, PostJson("/download", R"({"file_id":77})")).status, 200);
    EXPECT_EQ(Send(port, PostJson("/download", R"({"file_id":77})")).status, 406);
    EXPECT_EQ(service.RestDownloadsCount(""), 1);
    // The anonymous quota is already spent, yet the answer is 400 and not 406: an unknown file id
    // is noticed before the quota is looked at.
    EXPECT_EQ(Send(port, PostJson("/download", R"({"file_id":12345})")).status, 400);
    // The configuration read back is the live one, with its counters moved on. Alice still has 2,
    // so the anonymous download was not charged to her.
    EXPECT_EQ(service.RestConfiguration().users[0].downloads_count, 2);
}

TEST(RestFake, RawItemsAreSentAsWritten) {
    LocalService service;
    RestConfig config;
    config.subtitles.resize(1);
    config.subtitles[0].language = "hu";
    // The raw item has far fewer members than a generated one, and a null release. It has to
    // arrive without the usual members being filled in.
    config.subtitles[0].rawItem = json::parse(
        R"({"id":"1","type":"subtitle","attributes":{"language":"hu","release":null}})");
    service.ConfigureRest(config);
    const json found = Json(Send(service.Port(), Get("/subtitles?languages=hu")));
    EXPECT_EQ(found["data"][0], *config.subtitles[0].rawItem);
    EXPECT_EQ(Json(Send(service.Port(), Get("/subtitles?languages=en")))["total_count"], 0);
}

// With "Expect: 100-continue" a client sends its headers and holds the body back until told to go
// on. The call is therefore built whole, split in two and sent in two steps over one connection.
TEST(RestFake, BodiesAwaitingLeaveToBeSentGetIt) {
    LocalService service;
    RestConfig config;
    config.users = {Alice()};
    service.ConfigureRest(config);
    RawCall login = PostJson("/login", R"({"username":"alice","password":"s3cret"})");
    login.headers.emplace_back("Expect", "100-continue");
    std::string head = login.Bytes(service.Port());
    // The four characters skipped are the CRLF CRLF that ends the headers. The body is copied out
    // first, and then its length is cut off the head, which so still ends with that blank line.
    const std::string body = head.substr(head.find("\r\n\r\n") + 4);
    head.resize(head.size() - body.size());
    RawConnection connection(service.Port());
    // The interim 100 must arrive while the body is still unsent; a service that waited for the
    // whole request first would never answer here.
    EXPECT_EQ(connection.SendBytes(head).status, 100);
    EXPECT_EQ(connection.SendBytes(body).status, 200);
}

TEST(RestFake, AnswersAreGzippedWhenTheClientAcceptsIt) {
    LocalService service;
    RestConfig config;
    config.subtitles = GeneratedRestSubtitles(3);
    service.ConfigureRest(config);
    RawCall call = Get("/subtitles");
    call.headers = {{"Accept-Encoding", "gzip"}};
    const RawReply reply = Send(service.Port(), call);
    EXPECT_EQ(reply.Header("Content-Encoding"), "gzip");
    // The body is left compressed in the reply, so it is unpacked before parsing. This parse
    // throws on bad JSON, unlike the Json helper.
    EXPECT_EQ(json::parse(GunzipString(reply.body))["total_count"], 3);
}

// The recorded answers come back as recorded; a download answers with the
// members download_answer.json has, its file named for the format asked for.
TEST(RestFake, RecordedAnswersAndTheirShapes) {
    LocalService service;
    RestConfig config;
    config.users = {Alice()};
    config.subtitles = RecordedRestSubtitles("subtitles_imdb_id-770828_languages-de.json");
    // Another film's subtitle registered to the same movie hash.
    RestSubtitle other = GeneratedRestSubtitles(1).front();
    other.moviehash = kHash;
    config.subtitles.push_back(other);
    // The first recorded subtitle and the generated one now share a hash, so the hash search below
    // must bring back two films. The search by imdb id must still equal the recording, so the
    // added hash may not show up there.
    config.subtitles.front().moviehash = kHash;
    service.ConfigureRest(config);
    const unsigned short port = service.Port();

    const json recorded = RecordedAnswer("subtitles_imdb_id-770828_languages-de.json");
    const json found = Json(Send(port, Get("/subtitles?imdb_id=770828&languages=de")));
    EXPECT_EQ(found["data"], recorded["data"]);
    EXPECT_EQ(found["total_count"], recorded["total_count"]);

    const json byHash = Json(Send(port, Get(std::string("/subtitles?moviehash=") + kHash)));
    std::set<json> films;
    for (const auto& item : byHash["data"])
        films.insert(item["attributes"]["feature_details"]["imdb_id"]);
    EXPECT_GE(films.size(), 2u);

    const std::string token = Json(
        Send(port, PostJson("/login", R"({"username":"alice","password":"s3cret"})")))["token"];
    const json expected = RecordedAnswer("download_answer.json");
    const std::int64_t fileId = recorded["data"][2]["attributes"]["files"][0]["file_id"];
    // Two formats mean two downloads, which is exactly Alice's quota; a third format here would
    // get the 406 answer instead of a grant.
    for (const char* format : {"srt", "webvtt"}) {
        const json grant = Json(Send(port, PostJson("/download",
                                                    "{\"file_id\":" + std::to_string(fileId) +
                                                        ",\"sub_format\":\"" + format + "\"}",
                                                    token)));
        // Only the member names are compared, because values such as the link and the reset time
        // differ from run to run.
        std::set<std::string> keys, recordedKeys;
        for (const auto& [key, value] : grant.items())
            keys.insert(key);
        for (const auto& [key, value] : expected["answer"].items())
            recordedKeys.insert(key);
        EXPECT_EQ(keys, recordedKeys);
        // The format name itself is appended as the extension, so the second file ends in
        // ".webvtt", and the inner ".idx.mkv" is kept as part of the name.
        EXPECT_EQ(grant["file_name"], std::string("exq-manofsteel-1080p.idx.mkv.") + format);
    }
}

} // namespace
} // namespace quenmark::test
