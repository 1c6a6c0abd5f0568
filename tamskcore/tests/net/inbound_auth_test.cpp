// The profile's `authentication` users, asked of every client of the mixed port over HTTP and SOCKS5.
#include "support/engine_fixture.h"
#include "support/external_daemon.h"
#include "support/origin_server.h"
#include "support/proxy_clients.h"

#include <gtest/gtest.h>

using namespace tamsk::net;
using namespace tamsk::net::fixtures;

namespace {

class InboundAuthTest : public ::testing::Test
{
protected:
    // The origin runs on the fixture thread's io context; fixtures_ is declared first, so it is
    // built before origin_ uses it. The password "s3cr:et" holds a colon, and the admitted cases
    // show a user entry is split at its first colon.
    InboundAuthTest()
        : origin_(fixtures_.io()),
          proxy_(nlohmann::json::parse(
              R"({"authentication": ["alice:s3cr:et", "bob:hunter2"], "rules": ["MATCH,DIRECT"]})"))
    {
    }

    void SetUp() override
    {
        // Skips every test of this fixture when curl is missing, including those that use only raw
        // sockets.
        if (!findBinary("curl"))
            GTEST_SKIP() << "curl is not installed";
    }

    std::string proxyAt(const std::string &scheme, const std::string &userInfo) const
    {
        return scheme + "://" + userInfo + "127.0.0.1:" + std::to_string(proxy_.port());
    }
    std::string originUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(origin_.port()) + "/bytes/100";
    }

    FixtureThread fixtures_;
    OriginServer origin_;
    EngineFixture proxy_;
};

} // namespace

TEST_F(InboundAuthTest, EveryPathAdmitsOnlyTheNamedUsers)
{
    struct Case
    {
        std::string scheme;
        std::vector<std::string> extra; // curl options for the path
        std::string userInfo;
        bool admitted;
    };
    const std::vector<std::string> absoluteForm;
    // curl's -p sends the HTTP-proxy case through a CONNECT tunnel; with no extra options the
    // request goes in absolute form.
    const std::vector<std::string> tunnel = {"-p"};
    // Each path gets a right, a wrong and a missing credential. SOCKS4a carries only a user name,
    // so even a listed user is refused there.
    const Case cases[] = {
        {"http", absoluteForm, "alice:s3cr:et@", true},
        {"http", absoluteForm, "bob:hunter2@", true},
        {"http", absoluteForm, "alice:hunter2@", false},
        {"http", absoluteForm, "", false},
        {"http", tunnel, "bob:hunter2@", true},
        {"http", tunnel, "bob:hunter@", false},
        {"http", tunnel, "", false},
        {"socks5h", {}, "alice:s3cr:et@", true},
        {"socks5h", {}, "alice:s3cr:eT@", false},
        {"socks5h", {}, "", false},
        {"socks4a", {}, "alice@", false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments = c.extra;
        // -w appends the status code to the body, so an admitted request prints 100 x's followed
        // by 200.
        arguments.insert(arguments.end(), {"-x", proxyAt(c.scheme, c.userInfo), "-w", "%{http_code}", originUrl()});
        auto result = runCurl(arguments);
        const auto where = c.scheme + " " + (c.extra.empty() ? "" : "tunnel ") + c.userInfo;
        if (c.admitted) {
            EXPECT_EQ(result.exitCode, 0) << where << result.errors;
            EXPECT_EQ(result.output, std::string(100, 'x') + "200") << where;
        } else {
            // A refusal may show as a curl failure or as a 407 page, so only the successful output
            // is ruled out.
            EXPECT_NE(result.output, std::string(100, 'x') + "200") << where;
        }
    }
}

TEST_F(InboundAuthTest, HttpClientsAreAskedForBasicCredentials)
{
    BlockingSocket client(proxy_.port());
    client.send("GET " + originUrl() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto answer = client.receiveUntilClose();
    // The answer must start with a 407 status and ask for Basic credentials, and the origin must
    // never have seen the request.
    EXPECT_EQ(answer.rfind("HTTP/1.1 407 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("Proxy-Authenticate: Basic realm="), std::string::npos) << answer;
    EXPECT_TRUE(origin_.requests().empty());
}

TEST_F(InboundAuthTest, SocksClientsWithoutUserPasswordAreRefused)
{
    BlockingSocket client(proxy_.port());
    client.send(std::string("\x05\x01\x00", 3));
    // The reply refuses the greeting instead of choosing one of the offered methods.
    EXPECT_EQ(client.receiveExactly(2), std::string("\x05\xff", 2));
}

TEST(InboundAuthConfigTest, EntriesWithoutUserAreFaultsThatHideThePassword)
{
    // validate() returns fault text for a profile. Entries are numbered from 1, so the entry
    // without a colon is #2 and the one with an empty user is #3.
    auto faults = EngineFixture(nlohmann::json::object())
                      .validate(nlohmann::json::parse(R"({"authentication": ["alice:ok", "nocolon-secret", ":pw"]})"));
    EXPECT_NE(faults.find("authentication #2"), std::string::npos) << faults;
    EXPECT_NE(faults.find("authentication #3"), std::string::npos) << faults;
    // The fault must not echo the faulty entry, which may hold a password.
    EXPECT_EQ(faults.find("nocolon-secret"), std::string::npos) << faults;
    EXPECT_EQ(faults.find("authentication #1"), std::string::npos) << faults;
}
