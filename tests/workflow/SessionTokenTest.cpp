// The session's token lives in the service object alone, and the log-out at
// close is bounded.
#include "api/XmlRpcService.h"
#include "rest/RestService.h"
#include "service/AntiFreeze.h"
#include "tests/service/LocalService.h"
#include "workflow/CloseLogOut.h"
#include "workflow/Search.h"
#include "workflow/Session.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

using test::LocalService;

TEST(SessionToken, TheLogInStepGivesAnXmlRpcServiceItsToken) {
    LocalService service;
    XmlRpcService xmlrpc(service.Endpoint());
    EXPECT_EQ(xmlrpc.SessionToken(), "");
    const LogInFields logIn = LogIn(xmlrpc, "", "");
    EXPECT_EQ(logIn.token, "q7n2k4dl0v3hc5sa1mp8tr9ue6");
    EXPECT_EQ(xmlrpc.SessionToken(), "q7n2k4dl0v3hc5sa1mp8tr9ue6");
    KeepAlive(xmlrpc);
    LogOutAtClose(xmlrpc, {});
    EXPECT_EQ(xmlrpc.SessionToken(), "");
    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].params.at(0), "q7n2k4dl0v3hc5sa1mp8tr9ue6");
    EXPECT_EQ(calls[2].method, "LogOut");
    EXPECT_EQ(calls[2].params.at(0), "q7n2k4dl0v3hc5sa1mp8tr9ue6");

    // A refused log-in leaves none.
    test::FakeConfig refused;
    refused.refuseLogIn = true;
    service.Configure(refused);
    EXPECT_TRUE(LogIn(xmlrpc, "anna", "wrong").Answered());
    EXPECT_EQ(xmlrpc.SessionToken(), "");
}

TEST(SessionToken, ARestLogInAgainReplacesTheOneToken) {
    LocalService service;
    test::RestConfig config;
    test::RestUser anna;
    anna.username = "anna";
    anna.password = "s3cret";
    config.users = {anna};
    service.ConfigureRest(config);
    RestServiceOptions options;
    options.endpoint = service.RestEndpoint();
    options.apiKey = "quenmark-test-key";
    options.userAgent = "Quenmark v1.0";
    RestService rest(options);
    const LogInFields logIn = LogIn(rest, "anna", "s3cret");
    ASSERT_TRUE(logIn.token && !logIn.token->empty());
    EXPECT_EQ(rest.SessionToken(), *logIn.token);

    // The token expires; the service logs in again by itself during the
    // search, and what callers read is the new token.
    service.ExpireRestTokens();
    EXPECT_TRUE(RunSearch(rest, "eng", ImdbIdRequest(113277)).Ok());
    EXPECT_FALSE(rest.SessionToken().empty());
    EXPECT_NE(rest.SessionToken(), *logIn.token);

    LogOut(rest);
    EXPECT_EQ(rest.SessionToken(), "");
}

TEST(CloseLogOut, AServiceThatDoesNotAnswerIsGivenUpAndTheSettingsComeBack) {
    LocalService service;
    test::FakeConfig config;
    config.delay["LogOut"] = std::chrono::minutes(5);
    service.Configure(config);
    XmlRpcService xmlrpc(service.Endpoint());
    LogIn(xmlrpc, "", "");

    const ScopedAntiFreeze guard;
    guard->Active = false;
    int hookRuns = 0;
    guard->SetDispatchHook([&hookRuns] { ++hookRuns; });
    const AntiFreeze::State before = guard->Save();

    int events = 0;
    // Without its bound this waits out the five minutes.
    LogOutAtClose(
        xmlrpc, [&events] { ++events; }, std::chrono::milliseconds(300));
    EXPECT_GT(events, 0);
    EXPECT_EQ(hookRuns, 0); // the window's own hook is not run meanwhile
    const AntiFreeze::State after = guard->Save();
    EXPECT_EQ(after.active, before.active);
    EXPECT_EQ(after.hook, before.hook);
    EXPECT_EQ(service.Calls().back().method, "LogOut");
}

} // namespace
} // namespace quenmark
