// What kind of session a log-in made, decided once for the window and the
// terminal, against both faces of the local test service.
#include "workflow/ServiceSession.h"

#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

using test::LocalService;

// The places a session can be pointed at: the two interfaces of the local service, and an address
// where nothing answers.
enum class Face { XmlRpc, Rest, Nowhere };

// Only the REST settings get an API key, so the rows for the other two faces run without one.
ServiceSettings SettingsFor(const LocalService& service, Face face, std::string username,
                            std::string password) {
    ServiceSettings settings;
    settings.username = std::move(username);
    settings.password = std::move(password);
    switch (face) {
    case Face::XmlRpc:
        settings.endpoint = service.Endpoint();
        break;
    case Face::Rest:
        settings.endpoint = service.RestEndpoint();
        settings.apiKey = "quenmark-test-key";
        break;
    case Face::Nowhere:
        settings.endpoint = test::DeadEndpoint();
        break;
    }
    return settings;
}

TEST(ServiceSession, TheKindOfSessionALogInMade) {
    const struct {
        const char* name;
        Face face;
        const char* username;
        const char* password;
        bool refuse; // the XML-RPC face refuses every log-in
        // Signing in without a name gives an Account over XML-RPC, where the service hands out a
        // token even then, but an Anonymous session over REST, where the key alone is enough and
        // there is no token.
        SessionKind kind;
    } cases[] = {
        {"xml-rpc anonymous", Face::XmlRpc, "", "", false, SessionKind::Account},
        {"xml-rpc refused", Face::XmlRpc, "anna", "wrong", true, SessionKind::Refused},
        {"rest account", Face::Rest, "anna", "s3cret", false, SessionKind::Account},
        {"rest key, no account", Face::Rest, "", "", false, SessionKind::Anonymous},
        {"rest wrong password", Face::Rest, "anna", "wrong", false, SessionKind::Refused},
        {"no service there", Face::Nowhere, "", "", false, SessionKind::NoAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service for each row, so a refusal set up for one cannot carry over into the
        // next.
        LocalService service;
        test::FakeConfig config;
        config.refuseLogIn = c.refuse;
        service.Configure(config);
        test::RestConfig rest;
        test::RestUser anna;
        // The REST face knows this one user, so any other password given for anna is refused
        // there. The XML-RPC face refuses by the flag set above instead.
        anna.username = "anna";
        anna.password = "s3cret";
        rest.users = {anna};
        service.ConfigureRest(rest);

        ServiceSession session(SettingsFor(service, c.face, c.username, c.password));
        // Building the session does not log in; the kind stays None until Start.
        EXPECT_EQ(session.Kind(), SessionKind::None);
        const LogInFields logIn = session.Start();
        EXPECT_EQ(session.Kind(), c.kind);
        EXPECT_EQ(session.Anonymous(), c.kind == SessionKind::Anonymous);
        // A token goes with an Account and with no other kind, so an anonymous session has none
        // either.
        EXPECT_EQ(!session.Token().empty(), c.kind == SessionKind::Account);
        // A refusal is still an answer: only the row without a service counts as unanswered.
        EXPECT_EQ(logIn.Answered(), c.kind != SessionKind::NoAnswer);
    }
}

// The answers the faces above do not give: how the rule reads a status.
TEST(ServiceSession, TheKindReadsTheStatusTrimmedAndNeedsTheKey) {
    // Builds the fields of a log-in by hand, so a missing token or status can be told apart from
    // an empty one.
    const auto answer = [](std::optional<std::string> token, std::optional<std::string> status) {
        LogInFields logIn;
        logIn.token = std::move(token);
        logIn.status = std::move(status);
        return logIn;
    };
    LogInFields none;
    none.failure = CallFailure{FailureKind::ConnectRefused, "127.0.0.1:1", ""};
    const struct {
        const char* name;
        LogInFields logIn;
        // Passed beside the log-in's own fields because a token alone decides: t0k makes an
        // Account although that row has neither a status nor a key.
        const char* token; // the service's after the log-in
        bool key;
        SessionKind kind;
    } cases[] = {
        {"status with blanks", answer("", " 200 OK\t"), "", true, SessionKind::Anonymous},
        {"no key", answer("", "200 OK"), "", false, SessionKind::Refused},
        {"refused with a key", answer("", "401 Unauthorized"), "", true, SessionKind::Refused},
        {"unreadable answer", answer(std::nullopt, std::nullopt), "", true, SessionKind::Refused},
        {"token without status", answer("t0k", std::nullopt), "t0k", false, SessionKind::Account},
        {"no answer", none, "", true, SessionKind::NoAnswer},
    };
    // Without a token, "200 OK" means Anonymous if a key is set and Refused if not. Blanks around
    // the status do not matter, and a recorded failure gives NoAnswer even with a key.
    for (const auto& c : cases)
        EXPECT_EQ(SessionKindOf(c.logIn, c.token, c.key), c.kind) << c.name;
}

TEST(ServiceSession, AnAnonymousPanelSaysWhatIsKnownWithoutAnAccount) {
    LocalService service;
    ServiceSession anonymous(SettingsFor(service, Face::Rest, "", ""));
    anonymous.Start();
    ASSERT_TRUE(anonymous.Anonymous());
    // The panel takes two steps: RefreshPanel fetches what the service tells, and PanelFor words
    // it for the kind of session. Without an account there are no figures yet, so the lines say
    // when they will appear.
    const PanelLines lines = anonymous.PanelFor(anonymous.RefreshPanel());
    EXPECT_EQ(lines.checkedBy, kAnonymousCheckedText);
    EXPECT_EQ(lines.limit, "Download Limit (24h): shown after the first download");
    EXPECT_EQ(lines.count, "Download Count (24h): shown after the first download");

    // The same local service through its other face. No configuration was set, so the address and
    // the figures below are its defaults.
    ServiceSession account(SettingsFor(service, Face::XmlRpc, "", ""));
    account.Start();
    const PanelLines read = account.PanelFor(account.RefreshPanel());
    EXPECT_EQ(read.checkedBy, "Checked Client IP: 192.0.2.17");
    EXPECT_EQ(read.limit, "Download Limit (24h): 200");
    EXPECT_EQ(read.count, "Download Count (24h): 3");
}

TEST(ServiceSession, NewSettingsEndTheSessionAndStartAgainFromNothing) {
    LocalService service;
    ServiceSession session(SettingsFor(service, Face::XmlRpc, "", ""));
    session.Start();
    ASSERT_EQ(session.Kind(), SessionKind::Account);
    // Taken before the settings change, to show afterwards that this object is still there and is
    // no longer the one in use.
    SubtitleService& old = session.Service();

    // Ends the old session with a log-out but does not log in again, so the kind falls back to
    // None.
    session.Apply(SettingsFor(service, Face::Rest, "", ""));
    EXPECT_EQ(session.Kind(), SessionKind::None);
    EXPECT_EQ(session.Settings().apiKey, "quenmark-test-key");
    // The log-out went to the XML-RPC face that had given the token, although the settings already
    // name the REST face.
    EXPECT_EQ(test::Methods(service), (std::vector<std::string>{"LogIn", "LogOut"}));
    // The old service stays for a call of it that may still wait.
    EXPECT_EQ(old.SessionToken(), "");
    EXPECT_NE(&old, &session.Service());

    // The caller has to start the new session itself; it now follows the REST settings, with a key
    // and no account.
    session.Start();
    EXPECT_EQ(session.Kind(), SessionKind::Anonymous);
}

} // namespace
} // namespace quenmark
