// Who the external controller lets in, case by case.
#include "control/provider_files.h"
#include "external_controller/controller_access.h"

#include <gtest/gtest.h>

using namespace tamsk::external_controller;

TEST(ControllerAccess, ListenAddresses)
{
    const struct
    {
        const char *configured;
        bool allowLan;
        const char *host; // nullptr: refused
        std::uint16_t port;
    } cases[] = {
        {"127.0.0.1:9090", false, "127.0.0.1", 9090},
        {"localhost:9090", false, "127.0.0.1", 9090},
        {"[::1]:9090", false, "::1", 9090},
        {"127.8.9.1:1", false, "127.8.9.1", 1},
        {"0.0.0.0:9090", false, nullptr, 0},
        {":9090", false, nullptr, 0},
        {"192.168.1.5:9090", false, nullptr, 0},
        {"0.0.0.0:9090", true, "0.0.0.0", 9090},
        {":9090", true, "0.0.0.0", 9090},
        {"127.0.0.1", false, nullptr, 0},
        {"127.0.0.1:99999", false, nullptr, 0},
        {"example.com:9090", true, nullptr, 0},
        {"127.0.0.1:90x", false, nullptr, 0},
        {"[::]:9090", false, nullptr, 0},
        {"*:9090", false, nullptr, 0},
        {"[::ffff:127.0.0.1]:9090", false, nullptr, 0},
    };
    for (const auto &c : cases) {
        const auto address = listenAddress(c.configured, c.allowLan);
        if (!c.host) {
            EXPECT_FALSE(address) << c.configured;
            continue;
        }
        ASSERT_TRUE(address) << c.configured << ": " << address.fault();
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
    EXPECT_EQ(listenAddress("0.0.0.0:9090", false).fault(),
              "external-controller \"0.0.0.0:9090\": only a loopback address is allowed while allow-lan is off");
}

TEST(ControllerAccess, BearerSecret)
{
    EXPECT_TRUE(bearerAdmits("", ""));
    EXPECT_TRUE(bearerAdmits("Bearer anything", ""));
    EXPECT_TRUE(bearerAdmits("Bearer s3cret", "s3cret"));
    EXPECT_TRUE(bearerAdmits("bearer  s3cret ", "s3cret"));
    for (const char *wrong : {"", "Bearer", "Bearer ", "Bearer s3cre", "Bearer s3cret!", "Basic s3cret", "s3cret"})
        EXPECT_FALSE(bearerAdmits(wrong, "s3cret")) << wrong;
}

TEST(ControllerAccess, OriginsAndHosts)
{
    for (const char *allowed : {"", "http://127.0.0.1", "http://127.0.0.1:3000", "https://localhost:8443",
                                "http://[::1]:80", "http://127.1.2.3:1"})
        EXPECT_TRUE(originAllowed(allowed)) << allowed;
    for (const char *refused :
         {"null", "https://evil.example", "http://127.0.0.1.evil.example", "http://localhost.evil",
          "http://user@127.0.0.1", "file://", "chrome-extension://abc", "http://192.168.1.2",
          "http://127.0.0.1:3000/path", "http://[::1", "http://127.0.0.1:70000"})
        EXPECT_FALSE(originAllowed(refused)) << refused;

    for (const char *allowed : {"", "127.0.0.1:9090", "localhost", "LOCALHOST:9090", "[::1]:9090", "192.168.1.2:9090"})
        EXPECT_TRUE(hostAllowed(allowed)) << allowed;
    for (const char *refused : {"evil.example", "evil.example:9090", "127.0.0.1.nip.io:9090", "localhost:x"})
        EXPECT_FALSE(hostAllowed(refused)) << refused;
}

TEST(ProviderFiles, SubscriptionInfoHeader)
{
    using tamsk::control::subscriptionInfoFrom;
    EXPECT_EQ(subscriptionInfoFrom("upload=1; download=2; total=3.9e3; expire=1767225600"),
              (tamsk::Json{{"Upload", 1}, {"Download", 2}, {"Total", 3900}, {"Expire", 1767225600}}));
    EXPECT_EQ(subscriptionInfoFrom("Total=10"), (tamsk::Json{{"Total", 10}}));
    EXPECT_TRUE(subscriptionInfoFrom("").is_null());
    EXPECT_TRUE(subscriptionInfoFrom("upload=x; nonsense").is_null());
}
