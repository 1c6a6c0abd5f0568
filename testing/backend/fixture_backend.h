#pragma once

// The fixture backend's state and routes: the service's "/v3/" API, the endpoint-seed files, the probe,
// and the "/__fixture/" control routes that tests use to shape answers (faults, settings, paid orders).
// Runs on one thread; the HTTP server hands it one request at a time.

#include "fixture_exchange.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

using Json = nlohmann::ordered_json;

struct FixtureOptions
{
    std::string demoEmail = "demo@example.com";
    std::string demoPassword = "orvane-demo";
    std::string configYaml; // empty: the built-in demo configuration, whose lines are at these ports
    uint16_t httpLinePort = 18080;
    uint16_t socksLinePort = 11080;
};

class FixtureBackend
{
public:
    explicit FixtureBackend(FixtureOptions options);

    // The address the server listens on, e.g. "http://127.0.0.1:43123"; the default seed file lists it.
    void setSelfBaseUrl(std::string baseUrl);

    FixtureAction handle(const FixtureRequest &request);

private:
    struct Fault
    {
        std::string method; // empty: any
        std::string path;
        std::optional<int> status;
        std::optional<std::string> body;
        std::string contentType = "application/json";
        std::string location;
        int delayMs = 0;
        bool hang = false;
        bool drop = false;
        int dripMs = 0;
        long long cutAfterBytes = -1;
        bool close = false;
        int remaining = -1; // -1: every matching request
    };

    struct User
    {
        int64_t id = 0;
        std::string email;
        std::string password;
        int64_t balance = 0;
        Json subscription; // null when the account has no plan
        int64_t createdAt = 0;
    };

    struct Order
    {
        std::string tradeNo;
        std::string email;
        std::string planId;
        std::string planName;
        std::string period; // "<key>_price", as the service stores it
        int64_t totalAmount = 0;
        int status = 0; // 0 pending, 1 cancelled, 2 completed
        int64_t createdAt = 0;
    };

    struct Coupon
    {
        std::string code;
        std::string name;
        int64_t value = 0;
        std::vector<std::string> planIds; // empty: every plan
    };

    void resetState();
    // The probe route of this fixture, which the configurations' automatic member checks the lines against.
    std::string selfProbeUrl() const;
    FixtureReply route(const FixtureRequest &request);
    FixtureReply control(const FixtureRequest &request);
    FixtureAction applyFault(const FixtureRequest &request, Fault &fault);
    Fault *matchingFault(const FixtureRequest &request);
    void logRequest(const FixtureRequest &request);

    User *userForToken(const FixtureRequest &request);
    const Json *findPlan(const std::string &id) const;
    Order *findOrder(const std::string &tradeNo, const std::string &email);
    std::string issueToken(const std::string &email);
    std::string paymentUrl(const Order &order, const std::string &method) const;
    void markPaid(Order &order);
    FixtureReply paymentPage(const std::string &tradeNo, bool pay);
    User &addUser(const std::string &email, const std::string &password);

    FixtureReply login(const Json &body);
    FixtureReply registerAccount(const Json &body);
    FixtureReply sendEmailCode(const Json &body);
    FixtureReply resetPassword(const Json &body);
    FixtureReply updatePassword(User &user, const Json &body);
    FixtureReply me(const User &user) const;
    FixtureReply subscriptionConfig() const;
    FixtureReply chatwoot() const;
    FixtureReply chatPage(const FixtureRequest &request) const;
    FixtureReply plans() const;
    FixtureReply orders(const User &user) const;
    FixtureReply saveOrder(User &user, const Json &body);
    FixtureReply checkoutOrder(User &user, const Json &body);
    FixtureReply cancelOrder(User &user, const Json &body);
    FixtureReply checkCoupon(const Json &body) const;

    FixtureOptions options_;
    std::string selfBaseUrl_;

    std::vector<User> users_;
    std::vector<std::pair<std::string, std::string>> tokens_; // token, e-mail
    std::vector<Order> orders_;
    std::vector<Coupon> coupons_;
    std::vector<std::pair<std::string, std::string>> emailCodes_; // e-mail, code
    std::vector<Fault> faults_;
    Json requestLog_ = Json::array();
    int64_t nextId_ = 1;
    uint64_t sequence_ = 0;

    // Settings the control route can change.
    Json plans_;
    Json seedFiles_; // path -> seed document; the default "/config.json" lists the fixture itself
    std::string configYaml_;
    bool configAsJson_ = false;
    bool createOrderReturnsUrl_ = true;
    Json chatConfig_; // null: the chat server is this fixture ("/chatwoot" as base address)
};

} // namespace fixture
