/*
 * Checks the steps of a session: logging in, asking for the download limits, and wording the
 * results for the panel and the terminal. The fields are optionals, because an answer may lack
 * them; Answered tells whether the service replied at all, and Complete whether the fields were
 * there. A FakeConfig or a scripted answer sets what the local service replies, and a dead
 * endpoint stands for a refused connection. The token tests and the key hints work on plain values
 * without a service.
 */
#include "workflow/Session.h"

#include "api/XmlRpcService.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmark {
namespace {

using test::FakeConfig;
using test::LocalService;

TEST(LogIn, SendsTheCredentialsAndReadsTokenThenStatus) {
    LocalService service;
    XmlRpcService client(service.Endpoint());
    const struct {
        const char* user;
        // The second password holds a letter outside ASCII and the characters & < >, which must
        // reach the service unchanged through the XML.
        const char* password;
    } cases[] = {{"", ""}, {"anna", "p\xC3\xA4ss & <word>"}};
    for (const auto& c : cases) {
        const LogInFields fields = LogIn(client, c.user, c.password);
        EXPECT_TRUE(fields.Answered());
        EXPECT_EQ(fields.token, FakeConfig{}.token);
        EXPECT_EQ(fields.status, "200 OK");
        EXPECT_TRUE(fields.Complete());
        // The same service serves both rows, so the last recorded call is the one just made.
        const auto call = service.Calls().back();
        EXPECT_EQ(call.method, "LogIn");
        EXPECT_EQ(call.params,
                  (std::vector<std::string>{c.user, c.password, "en", "Torvanic - Quenmark v1.0"}));
    }
}

TEST(LogIn, ARefusedLogInHasAnEmptyTokenAndTheStatus) {
    LocalService service;
    FakeConfig config;
    config.refuseLogIn = true;
    service.Configure(config);
    XmlRpcService client(service.Endpoint());
    const LogInFields fields = LogIn(client, "anna", "wrong");
    // The token is present but empty, which differs from a missing one; that is why it can be read
    // through the optional below.
    EXPECT_EQ(fields.token, "");
    EXPECT_EQ(fields.status, "401 Unauthorized");
    EXPECT_EQ(TokenText(*fields.token), "Token: ");
    EXPECT_EQ(StatusText(*fields.status), "Status: 401 Unauthorized");
}

TEST(LogIn, WithoutAUsableAnswerNothingIsSet) {
    LocalService service;
    XmlRpcService client(service.Endpoint());
    // A fault travels in a normal HTTP 200 reply, so the service has answered although neither
    // field can be read.
    service.Script(test::HttpResponse(200, "OK", test::Gzip(test::MakeFaultAnswer(1, "no"))));
    const LogInFields fault = LogIn(client, "", "");
    EXPECT_TRUE(fault.Answered());
    EXPECT_FALSE(fault.token);
    EXPECT_FALSE(fault.status);

    XmlRpcService nowhere(test::DeadEndpoint());
    const LogInFields none = LogIn(nowhere, "", "");
    EXPECT_FALSE(none.Answered());
    EXPECT_FALSE(none.token);
    EXPECT_FALSE(none.Complete());
    // The failure is filled in exactly because there was no answer, and the text takes its reason
    // from it.
    EXPECT_EQ(NotConnectedText(*none.failure), "Status: Not Connected (connection refused)");
}

TEST(RefreshDownloadInfo, ChecksByUserIdOrClientIp) {
    LocalService service;
    XmlRpcService client(service.Endpoint());
    client.SetSessionToken("tok9");
    const struct {
        // Blanks around the value and letter case are ignored, so " User_ID\t" still selects the
        // user id. Anything else, such as "user id" with a blank or an empty text, falls back to
        // the client's address.
        const char* checkBy;
        const char* label;
    } cases[] = {
        {"user_id", "Checked User id: 42"},         {" User_ID\t", "Checked User id: 42"},
        {"USER_ID", "Checked User id: 42"},         {"client_ip", "Checked Client IP: 10.0.0.1"},
        {"user id", "Checked Client IP: 10.0.0.1"}, {"", "Checked Client IP: 10.0.0.1"},
    };
    for (const auto& c : cases) {
        FakeConfig config;
        // The values are the client's address, the limit, the count, what to check by, and the
        // user id. Both the address and the id are set in every row, so the label shows which one
        // was chosen.
        config.downloadLimits = test::DownloadLimits{"10.0.0.1", "200", "7", c.checkBy, "42"};
        service.Configure(config);
        const DownloadInfoTexts texts = RefreshDownloadInfo(client);
        EXPECT_EQ(texts.checkedBy, c.label) << c.checkBy;
        EXPECT_EQ(texts.limit, "Download Limit (24h): 200");
        EXPECT_EQ(texts.count, "Download Count (24h): 7");
        EXPECT_TRUE(texts.Complete());
        EXPECT_EQ(service.Calls().back().method, "NoOperation");
        // The session token is the call's only parameter.
        EXPECT_EQ(service.Calls().back().params, std::vector<std::string>{"tok9"});
    }
}

TEST(RefreshDownloadInfo, StopsAtTheFirstMissingField) {
    LocalService service;
    FakeConfig config;
    // Leaves the limits out of the service's answer, so the call itself succeeds and there is just
    // nothing to read.
    config.downloadLimits.reset();
    service.Configure(config);
    XmlRpcService client(service.Endpoint());
    const DownloadInfoTexts texts = RefreshDownloadInfo(client);
    EXPECT_TRUE(texts.Answered());
    EXPECT_FALSE(texts.checkedBy);
    EXPECT_FALSE(texts.limit);
    EXPECT_FALSE(texts.Complete());

    XmlRpcService nowhere(test::DeadEndpoint());
    const DownloadInfoTexts none = RefreshDownloadInfo(nowhere);
    EXPECT_FALSE(none.checkedBy);
    EXPECT_FALSE(none.Answered());
}

TEST(RefreshDownloadInfo, AQuoteInAValueShiftsTheLaterFields) {
    FakeConfig config;
    // Fields are taken by position between quotes, so the one inside the address makes six fields
    // out of five. The limit then reads x" and the count 200. The place of user_id holds 7, which
    // is not user_id, so the label falls back to the client's address.
    config.downloadLimits = test::DownloadLimits{"10.0.0.1\"x", "200", "7", "user_id", "42"};
    const DownloadInfoTexts texts = ReadDownloadInfoAnswer(test::MakeNoOperationAnswer(config));
    // Fields: 10.0.0.1 | x" | 200 | 7 | user_id | 42
    EXPECT_EQ(texts.checkedBy, "Checked Client IP: 10.0.0.1");
    EXPECT_EQ(texts.limit, "Download Limit (24h): x\"");
    EXPECT_EQ(texts.count, "Download Count (24h): 200");
}

TEST(SessionPanel, LongTokensAreCutInTheMiddle) {
    // A token of 26 characters is shown whole in the panel.
    EXPECT_EQ(ShortenedToken("q7n2k4dl0v3hc5sa1mp8tr9ue6"), "q7n2k4dl0v3hc5sa1mp8tr9ue6");
    const std::string jwt(230, 'x');
    // 12 + 230 + 12 = 254 characters are cut to the first and last 12 with three dots between.
    EXPECT_EQ(ShortenedToken("eyJ0eXAiOiJK" + jwt + "ZmFrZS1zaWdu"), "eyJ0eXAiOiJK...ZmFrZS1zaWdu");
    EXPECT_EQ(ShortenedToken(""), "");
}

TEST(SessionPanel, TheTerminalNeverPrintsTheWholeToken) {
    // Here the 26 characters are cut as well, to 6 at each end, while the long token below keeps
    // 12 at each end.
    EXPECT_EQ(TerminalToken("q7n2k4dl0v3hc5sa1mp8tr9ue6"), "q7n2k4...tr9ue6");
    EXPECT_EQ(TerminalToken("eyJ0eXAiOiJK" + std::string(230, 'x') + "ZmFrZS1zaWdu"),
              "eyJ0eXAiOiJK...ZmFrZS1zaWdu");
    // Too short to show a part without showing it whole, so just the dots remain. An empty token
    // stays empty, which tells that there is none.
    EXPECT_EQ(TerminalToken("abc"), "...");
    EXPECT_EQ(TerminalToken(""), "");
}

TEST(SessionPanel, HowToGetAnApiKeyWhenTheXmlRpcLogInIsRefused) {
    // Builds a log-in with a status, with a failure, or with neither; the token plays no part in
    // these rules.
    const auto fields = [](std::optional<std::string> status, bool failed) {
        LogInFields f;
        f.status = std::move(status);
        if (failed)
            f.failure = CallFailure{FailureKind::ConnectRefused, "h", ""};
        return f;
    };
    const struct {
        LogInFields logIn;
        // With a key already set there is neither a hint nor an offer, whatever the log-in gave.
        bool keySet;
        bool hint;
        // The 414 and 415 answers count as refusals just like 401, and the blank before 415 does
        // not hide its code. Without a key, only "200 OK" leads to no offer.
        KeyOfferCase offer;
    } cases[] = {
        {fields("401 Unauthorized", false), false, true, KeyOfferCase::Refused},
        {fields("414 Unknown User Agent", false), false, true, KeyOfferCase::Refused},
        {fields(" 415 Disabled user agent", false), false, true, KeyOfferCase::Refused},
        {fields(std::nullopt, true), false, true, KeyOfferCase::NoAnswer},
        {fields("200 OK", false), false, false, KeyOfferCase::None},
        {fields("401 Unauthorized", false), true, false, KeyOfferCase::None},
        {fields(std::nullopt, true), true, false, KeyOfferCase::None},
    };
    for (const auto& c : cases) {
        const auto hint = ApiKeyHint(c.logIn, c.keySet);
        // The status is missing in the rows without an answer, hence the replacement text for the
        // failure message.
        EXPECT_EQ(hint.has_value(), c.hint) << c.logIn.status.value_or("no answer");
        EXPECT_EQ(KeyOfferFor(c.logIn, c.keySet), c.offer) << c.logIn.status.value_or("no answer");
        if (hint) {
            EXPECT_NE(hint->find("ApiKey=<your key>"), std::string::npos);
            // No answer is no refusal: the network comes first.
            EXPECT_EQ(hint->find("Check the network") == 0, c.offer == KeyOfferCase::NoAnswer);
        }
    }
}

} // namespace
} // namespace quenmark
