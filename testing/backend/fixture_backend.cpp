/*
 * Serves an in-process imitation of the subscription service for tests. Each request goes through
 * handle(): paths under /__fixture/ go to control(), which seeds users, tokens, plans,
 * configuration and faults and reads back the request log. Every other request is logged, then
 * either answered by the first matching fault or passed to route(), which dispatches to the
 * account, plan, order, coupon, configuration, payment and chat handlers. All handlers share the
 * users, tokens, orders, coupons, plans and email codes held on the backend, and resetState()
 * rebuilds them. setSelfBaseUrl() must run once the listening address is known, because the seed
 * file, payment links, chat page and probe URL are built from it.
 */
#include "fixture_backend.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>

namespace fixture {

namespace {

// Seconds in a day; subscription periods are counted as 30 of these per month.
constexpr int64_t kDaySeconds = 24 * 60 * 60;
// Bytes in a gibibyte, used for the traffic limits of plans and subscriptions.
constexpr int64_t kGiB = 1024LL * 1024 * 1024;

// A configuration whose lines are the test's own servers: each line as given (a flow mapping, which YAML reads as
// JSON), the brand's selector over an automatic group and the lines, and the automatic group testing against
// `testUrl` (the fixture's own probe unless the test names another), so no check leaves the machine.
std::string configWithLines(const Json &lines, const std::string &testUrl)
{
    // Quoted line names, one YAML list item per line, indented to sit under both proxy groups
    // below.
    std::string names;
    std::string proxies;
    for (const Json &line : lines) {
        Json definition = line;
        // A line with no server points at the loopback address, so it reaches a test server on
        // this machine.
        if (!definition.contains("server"))
            definition["server"] = "127.0.0.1";
        // Each definition is dumped as one-line JSON, which YAML accepts as a flow mapping.
        proxies += "  - " + definition.dump() + "\n";
        // A line with no name gets an empty quoted name, so the group entry still parses.
        names += "      - " + Json(definition.value("name", "")).dump() + "\n";
    }
    // The test URL is JSON-quoted so it stays a single YAML scalar even if it contains colons or
    // spaces.
    return "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\nproxies:\n" + proxies +
           "proxy-groups:\n"
           "  - name: Velmora\n    type: select\n    proxies:\n      - \"自动选择\"\n" +
           names + "  - name: \"自动选择\"\n    type: url-test\n    url: " + Json(testUrl).dump() +
           "\n    interval: 300\n    proxies:\n" + names + "rules:\n  - MATCH,Velmora\n";
}

// The demo account's configuration, shaped as the service's own: an http and a socks5 line on 127.0.0.1, at the
// ports the options name (tinyproxy and microsocks there make them usable lines), under the brand's selector with
// its automatic member first, which checks the lines against `testUrl`.
std::string demoConfigYaml(const FixtureOptions &options, const std::string &testUrl)
{
    // The line names are the labels a client lists; the ports come from the options, so tests can
    // point them at their own listeners.
    const Json lines = Json::array({
        Json{{"name", "香港 01"}, {"type", "http"}, {"port", options.httpLinePort}},
        Json{{"name", "日本 01"}, {"type", "socks5"}, {"port", options.socksLinePort}},
    });
    return configWithLines(lines, testUrl);
}

int64_t nowSeconds()
{
    // Wall-clock seconds since the epoch, the unit of every expires_at and created_at field here.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

FixtureReply jsonReply(int status, const Json &body)
{
    // The body is the compact dump of the JSON value.
    return FixtureReply{status, "application/json", body.dump()};
}

FixtureReply errorReply(int status, const std::string &code, const std::string &message)
{
    // Errors share one shape, {"error": {"code", "message"}}, which clients read for the code.
    return jsonReply(status, Json{{"error", Json{{"code", code}, {"message", message}}}});
}

FixtureReply emptyReply(int status)
{
    // A JSON content type with an empty body, used for 404s so the client sees no error object.
    return FixtureReply{status, "application/json", {}};
}

FixtureReply unauthorized()
{
    // Answered whenever a user route gets no valid Bearer token.
    return errorReply(401, "UNAUTHORIZED", "Unauthorized");
}

// The text of a body field as the service reads it: texts as they are, numbers in decimal, anything else empty.
std::string textField(const Json &body, const char *key)
{
    // A missing key or a non-object body both yield an empty string, which callers treat as "not
    // given".
    if (!body.is_object() || !body.contains(key))
        return {};
    const Json &value = body.at(key);
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    return {};
}

// Parses a POST body into a JSON object; an empty body counts as an empty object and not as an
// error.
std::optional<Json> parseBody(const std::string &body)
{
    if (body.empty())
        return Json::object();
    // The non-throwing parse reports bad input as a discarded value; that, or any top-level value
    // that is not an object, yields nullopt, which route() turns into a 400.
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// Maps a period name to its length in months, and 0 when the period is unknown.
int periodMonths(const std::string &period)
{
    static const std::vector<std::pair<std::string, int>> months = {{"month", 1}, {"quarter", 3},   {"half_year", 6},
                                                                    {"year", 12}, {"two_year", 24}, {"three_year", 36}};
    // The "_price" form is accepted too, because orders store the period with that suffix and
    // markPaid passes it back here; "quarter" and "quarter_price" both give 3.
    for (const auto &[key, count] : months)
        if (period == key || period == key + "_price")
            return count;
    return 0;
}

// Reads a plan's price in fen for a bare period, looking up "<period>_price"; a period already
// ending in "_price" therefore finds nothing.
std::optional<int64_t> planPrice(const Json &plan, const std::string &period)
{
    const std::string key = period + "_price";
    if (!plan.contains(key))
        return std::nullopt;
    const Json &value = plan.at(key);
    // Plan prices may be integers or digit strings.
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // An empty or non-digit string means the period is not for sale; plan 3's month_price ""
        // gives nullopt, while its year_price "39800" gives 39800.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoll(text);
    }
    return std::nullopt;
}

int64_t planTraffic(const Json &plan)
{
    // transfer_enable is preferred over traffic_limit_bytes; plan 3 only has the latter, so it
    // gives 1024 GiB.
    for (const char *key : {"transfer_enable", "traffic_limit_bytes"})
        if (plan.contains(key) && plan.at(key).is_number_integer())
            return plan.at(key).get<int64_t>();
    // A plan with neither key, or with non-integer values, gives a limit of 0.
    return 0;
}

// The seeded catalogue mixes both price encodings and both traffic keys, and lists the plans out
// of their sort order, so clients must cope with each shape.
Json defaultPlans()
{
    return Json::array({
        Json{{"id", 1},
             {"name", "基础版"},
             {"description", "入门之选"},
             {"month_price", 1500},
             {"quarter_price", 4200},
             {"year_price", 15000},
             {"transfer_enable", 100 * kGiB},
             {"sort", 2}},
        Json{{"id", 2},
             {"name", "标准版"},
             {"month_price", 2500},
             {"quarter_price", 6900},
             {"half_year_price", 13800},
             {"year_price", 25800},
             {"two_year_price", 48000},
             {"three_year_price", 68000},
             {"transfer_enable", 300 * kGiB},
             {"sort", 1}},
        Json{{"id", 3},
             {"name", "旗舰版"},
             {"month_price", ""},
             {"year_price", "39800"},
             {"traffic_limit_bytes", 1024 * kGiB},
             {"sort", 3}},
    });
}

} // namespace

// The constructor seeds the same state that a reset restores; URLs that depend on the base address
// stay relative until setSelfBaseUrl() is called.
FixtureBackend::FixtureBackend(FixtureOptions options) : options_(std::move(options))
{
    resetState();
}

void FixtureBackend::setSelfBaseUrl(std::string baseUrl)
{
    // Stores the base URL that payment links, the chat base URL, the chat page's foreign host and
    // the probe URL are built from.
    selfBaseUrl_ = std::move(baseUrl);
    // Replaces the whole seed-file map, so any seed_files added through settings are dropped;
    // /config.json then lists only this server as an endpoint.
    seedFiles_ = Json{{"/config.json", Json{{"active_endpoints", Json::array({selfBaseUrl_})}}}};
    // The demo configuration's automatic member checks against this fixture's own probe.
    if (options_.configYaml.empty())
        configYaml_ = demoConfigYaml(options_, selfProbeUrl());
}

std::string FixtureBackend::selfProbeUrl() const
{
    // A URL built before the base URL is known holds only this path.
    return selfBaseUrl_ + "/v3/status/check";
}

void FixtureBackend::resetState()
{
    // Users, tokens, orders, codes, faults and the log are cleared, but nextId_ and sequence_ are
    // not, so user ids and order numbers keep growing across resets.
    users_.clear();
    tokens_.clear();
    orders_.clear();
    emailCodes_.clear();
    faults_.clear();
    requestLog_ = Json::array();

    const int64_t now = nowSeconds();
    // The demo user holds an active plan 2 subscription with 30 days and 288 GiB left.
    User &demo = addUser(options_.demoEmail, options_.demoPassword);
    demo.balance = 0;
    demo.subscription = Json{{"plan_id", "2"},
                             {"plan_name", "标准版"},
                             {"expires_at", now + 30 * kDaySeconds},
                             {"traffic_limit_bytes", 300 * kGiB},
                             {"traffic_used_bytes", 12 * kGiB},
                             {"status", "active"}};
    // A second account whose basic-plan subscription expired two days ago, for testing the expired
    // state.
    User &expired = addUser("expired@example.com", options_.demoPassword);
    expired.subscription = Json{{"plan_id", "1"},
                                {"plan_name", "基础版"},
                                {"expires_at", now - 2 * kDaySeconds},
                                {"traffic_limit_bytes", 100 * kGiB},
                                {"traffic_used_bytes", 3 * kGiB},
                                {"status", "expired"}};
    // A third account with no subscription at all; its subscription field stays at its default
    // value.
    addUser("fresh@example.com", options_.demoPassword);

    // Coupon values are in fen; FREE is larger than any seeded price, so the order total clamps to
    // 0. Only STANDARD20 lists plan ids, and only checkCoupon() consults that list.
    coupons_ = {
        Coupon{"SAVE10", "立减10元", 1000, {}},
        Coupon{"STANDARD20", "标准版立减20元", 2000, {"2"}},
        Coupon{"FREE", "全额抵扣", 1000000, {}},
    };
    plans_ = defaultPlans();
    // A configuration given in the options replaces the demo one; otherwise the demo one is built
    // against the probe URL.
    configYaml_ = options_.configYaml.empty() ? demoConfigYaml(options_, selfProbeUrl()) : options_.configYaml;
    configAsJson_ = false;
    createOrderReturnsUrl_ = true;
    chatConfig_ = nullptr;
    // Rebuilds the seed file and the demo configuration against the real address once it is known,
    // since the line above used the probe path alone.
    if (!selfBaseUrl_.empty())
        setSelfBaseUrl(selfBaseUrl_);
}

FixtureBackend::User &FixtureBackend::addUser(const std::string &email, const std::string &password)
{
    User user;
    // Ids come from a counter that only grows, so a user created again under the same email gets a
    // new id.
    user.id = nextId_++;
    user.email = email;
    user.password = password;
    user.createdAt = nowSeconds();
    users_.push_back(std::move(user));
    // The reference points into users_ and is used before the next change to that container.
    return users_.back();
}

FixtureAction FixtureBackend::handle(const FixtureRequest &request)
{
    // Control routes are matched by prefix and handled before logging and fault matching, so test
    // setup never shows up in the log or trips a fault.
    if (request.path.rfind("/__fixture/", 0) == 0) {
        try {
            return FixtureAction{FixtureAction::Kind::Answer, 0, control(request)};
        } catch (const std::exception &error) {
            return FixtureAction{FixtureAction::Kind::Answer, 0, errorReply(400, "BAD_REQUEST", error.what())};
        }
    }

    // Every service request is logged before any fault applies, so tests can count requests that
    // were hung or dropped.
    logRequest(request);
    if (Fault *fault = matchingFault(request))
        return applyFault(request, *fault);
    return FixtureAction{FixtureAction::Kind::Answer, 0, route(request)};
}

FixtureBackend::Fault *FixtureBackend::matchingFault(const FixtureRequest &request)
{
    // The first fault in the order it was added wins; a method left empty matches any method.
    // Faults with remaining 0 are skipped, and -1 (the default when "times" is absent) never runs
    // out.
    for (Fault &fault : faults_)
        if (fault.path == request.path && (fault.method.empty() || fault.method == request.method) &&
            fault.remaining != 0)
            return &fault;
    return nullptr;
}

FixtureAction FixtureBackend::applyFault(const FixtureRequest &request, Fault &fault)
{
    // Only a positive count is decreased; a negative count stays as it is and keeps the fault
    // active until it is deleted.
    if (fault.remaining > 0)
        --fault.remaining;
    FixtureAction action;
    // Timing and connection settings are copied whatever the kind, so a fault without status or
    // body still delays, drips or cuts the real answer.
    action.delayMs = fault.delayMs;
    action.dripMs = fault.dripMs;
    action.cutAfterBytes = fault.cutAfterBytes;
    action.close = fault.close;
    // Precedence: hang, then drop, then redirect, then a canned reply, then the real handler.
    if (fault.hang)
        action.kind = FixtureAction::Kind::Hang;
    else if (fault.drop)
        action.kind = FixtureAction::Kind::Drop;
    else if (!fault.location.empty())
        action.reply = FixtureReply{fault.status.value_or(302), fault.contentType, "", fault.location};
    else if (fault.status || fault.body)
        action.reply = FixtureReply{fault.status.value_or(200), fault.contentType, fault.body.value_or("")};
    else
        action.reply = route(request);
    // Faults that reached zero uses are removed here; the reference passed in is not used after
    // this point.
    std::erase_if(faults_, [](const Fault &f) { return f.remaining == 0; });
    return action;
}

void FixtureBackend::logRequest(const FixtureRequest &request)
{
    // Only the headers that tests assert on are recorded; a missing header is stored as whatever
    // header() returns for it.
    requestLog_.push_back(Json{{"method", request.method},
                               {"path", request.path},
                               {"query", request.query},
                               {"authorization", request.header("authorization")},
                               {"accept", request.header("accept")},
                               {"content_type", request.header("content-type")},
                               {"body", request.body}});
}

FixtureReply FixtureBackend::route(const FixtureRequest &request)
{
    const std::string &path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    // The probe answers before any other check, so the automatic group's test URL works without a
    // token.
    if (get && path == "/v3/status/check")
        return jsonReply(200, Json{{"status", "ok"}});
    // Seed files are served only on GET and exactly at their stored path.
    if (get && seedFiles_.contains(path))
        return jsonReply(200, seedFiles_.at(path));
    // "/pay/" is five characters, so the rest of the path is the trade number; a POST is what
    // pays.
    if (path.rfind("/pay/", 0) == 0 && (get || request.method == "POST"))
        return paymentPage(path.substr(5), request.method == "POST");
    if (get && (path == "/widget" || path.rfind("/widget/", 0) == 0))
        return chatPage(request);

    std::optional<Json> body;
    // POST bodies are parsed before any path check, so a malformed body gets a 400 even on a path
    // that would be a 404.
    if (post) {
        body = parseBody(request.body);
        if (!body)
            return errorReply(400, "BAD_REQUEST", "Malformed JSON body");
    }

    if (post && path == "/v3/client/auth/login")
        return login(*body);
    if (post && path == "/v3/client/auth/register")
        return registerAccount(*body);
    if (post && path == "/v3/client/auth/sendEmailCode")
        return sendEmailCode(*body);
    if (post && path == "/v3/client/auth/forget")
        return resetPassword(*body);
    if (get && path == "/v3/client/plan/fetch_v2")
        return plans();
    // The chat config path answers 404 with no body; clients fetch chat settings from the support
    // route below.
    if (get && path == "/v3/client/chatwoot/config")
        return emptyReply(404);

    // Only these paths reach the token check; any other path gets a 404 without one. Any path
    // under /v3/client/order/ needs a token, even one that then falls through to 404.
    const bool needsUser = path == "/v3/client/me" || path == "/v3/client/user/update" ||
                           path == "/v3/client/subscription/config" || path == "/v3/client/support/chatwoot" ||
                           path.rfind("/v3/client/order/", 0) == 0 || path == "/v3/client/coupon/check";
    if (!needsUser)
        return emptyReply(404);
    // The token is checked only after the path is known to need a user, so unknown paths never
    // answer 401.
    User *user = userForToken(request);
    if (!user)
        return unauthorized();

    if (get && path == "/v3/client/me")
        return me(*user);
    if (post && path == "/v3/client/user/update")
        return updatePassword(*user, *body);
    if (get && path == "/v3/client/subscription/config")
        return subscriptionConfig();
    if (get && path == "/v3/client/support/chatwoot")
        return chatwoot();
    if (get && path == "/v3/client/order/fetch")
        return orders(*user);
    if (post && path == "/v3/client/order/save")
        return saveOrder(*user, *body);
    if (post && path == "/v3/client/order/checkout")
        return checkoutOrder(*user, *body);
    if (post && path == "/v3/client/order/cancel")
        return cancelOrder(*user, *body);
    if (post && path == "/v3/client/coupon/check")
        return checkCoupon(*body);
    return emptyReply(404);
}

FixtureBackend::User *FixtureBackend::userForToken(const FixtureRequest &request)
{
    const std::string authorization = request.header("authorization");
    const std::string prefix = "Bearer ";
    // Only a header that begins with "Bearer " counts, with exactly one space; any other scheme
    // yields no user.
    if (authorization.rfind(prefix, 0) != 0)
        return nullptr;
    const std::string token = authorization.substr(prefix.size());
    // Tokens map to emails rather than to user objects, so a token still works after the user is
    // replaced through the users control route.
    for (const auto &[known, email] : tokens_)
        if (known == token)
            for (User &user : users_)
                if (user.email == email)
                    return &user;
    return nullptr;
}

std::string FixtureBackend::issueToken(const std::string &email)
{
    // The generator is seeded once per process and shared by every backend instance.
    static std::mt19937_64 generator{std::random_device{}()};
    static const char *const hex = "0123456789abcdef";
    std::string token;
    // Each token is 40 hex digits; an email may hold many tokens, and all of them stay valid until
    // a reset.
    for (int i = 0; i < 40; ++i)
        token += hex[generator() % 16];
    tokens_.emplace_back(token, email);
    return token;
}

FixtureReply FixtureBackend::login(const Json &body)
{
    const std::string email = textField(body, "email");
    const std::string password = textField(body, "password");
    if (email.empty() || password.empty())
        return errorReply(400, "BAD_REQUEST", "email and password required");
    // Email and password are compared exactly, with no case folding.
    for (const User &user : users_)
        if (user.email == email && user.password == password) {
            const std::string token = issueToken(email);
            return jsonReply(200, Json{{"token", token},
                                       {"expires_at", std::to_string(nowSeconds() + 30 * kDaySeconds)},
                                       {"user", Json{{"id", user.id}, {"email", user.email}}}});
        }
    return errorReply(400, "LOGIN_FAIL", "Invalid email or password");
}

FixtureReply FixtureBackend::registerAccount(const Json &body)
{
    const std::string email = textField(body, "email");
    const std::string password = textField(body, "password");
    if (email.empty() || password.empty())
        return errorReply(400, "BAD_REQUEST", "email and password required");
    for (const User &user : users_)
        if (user.email == email)
            return jsonReply(200, Json{{"status", "fail"}, {"message", "该邮箱已被注册"}});
    addUser(email, password);
    const std::string token = issueToken(email);
    // The token appears twice, at data.token and data.auth_data.token, so clients reading either
    // place succeed.
    return jsonReply(200, Json{{"status", "success"},
                               {"data", Json{{"token", token},
                                             {"expires_at", std::to_string(nowSeconds() + 30 * kDaySeconds)},
                                             {"auth_data", Json{{"token", token}, {"is_admin", false}}}}}});
}

FixtureReply FixtureBackend::sendEmailCode(const Json &body)
{
    const std::string email = textField(body, "email");
    if (email.empty())
        return errorReply(400, "BAD_REQUEST", "email required");
    static std::mt19937 generator{std::random_device{}()};
    // Codes are six digits, from 100000 to 999999.
    const std::string code = std::to_string(100000 + generator() % 900000);
    // Only the newest code per email is kept; sending again makes the earlier code invalid.
    std::erase_if(emailCodes_, [&](const auto &entry) { return entry.first == email; });
    emailCodes_.emplace_back(email, code);
    return jsonReply(200, Json{{"data", true}});
}

FixtureReply FixtureBackend::resetPassword(const Json &body)
{
    const std::string email = textField(body, "email");
    const std::string code = textField(body, "email_code");
    const std::string password = textField(body, "password");
    if (email.empty() || code.empty() || password.empty())
        return errorReply(400, "BAD_REQUEST", "email, email_code and password required");
    // A code counts only when both the email and the code match an entry.
    const auto known = std::find_if(emailCodes_.begin(), emailCodes_.end(),
                                    [&](const auto &entry) { return entry.first == email && entry.second == code; });
    if (known == emailCodes_.end())
        return errorReply(400, "BAD_REQUEST", "邮箱验证码有误");
    // The code is used up before the user lookup, so a code for an unregistered email is spent
    // even though the reset fails.
    emailCodes_.erase(known);
    for (User &user : users_)
        if (user.email == email) {
            user.password = password;
            return jsonReply(200, Json{{"data", true}});
        }
    return errorReply(400, "BAD_REQUEST", "该邮箱未注册");
}

FixtureReply FixtureBackend::updatePassword(User &user, const Json &body)
{
    const std::string oldPassword = textField(body, "old_password");
    const std::string password = textField(body, "password");
    // A missing recommit_password reads as empty, so it fails the equality check below unless the
    // new password is empty too, which the check above already rejects.
    const std::string repeated = textField(body, "recommit_password");
    if (oldPassword.empty() || password.empty())
        return errorReply(400, "BAD_REQUEST", "old_password and password required");
    if (oldPassword != user.password)
        return errorReply(400, "BAD_REQUEST", "旧密码有误");
    if (password != repeated)
        return errorReply(400, "BAD_REQUEST", "两次输入的密码不一致");
    user.password = password;
    return jsonReply(200, Json{{"data", true}});
}

FixtureReply FixtureBackend::me(const User &user) const
{
    // The nickname is the part of the email before '@'; with no '@', find gives npos and the whole
    // email is used.
    return jsonReply(200, Json{{"id", user.id},
                               {"email", user.email},
                               {"nickname", user.email.substr(0, user.email.find('@'))},
                               {"created_at", user.createdAt},
                               {"balance", user.balance},
                               {"subscription", user.subscription}});
}

FixtureReply FixtureBackend::subscriptionConfig() const
{
    // In JSON mode the same text is wrapped in a "content" field instead of being sent as YAML.
    if (configAsJson_)
        return jsonReply(200, Json{{"content", configYaml_}});
    return FixtureReply{200, "text/yaml; charset=utf-8", configYaml_};
}

FixtureReply FixtureBackend::chatwoot() const
{
    // A chat_config set through settings is sent as the data field, replacing the default that
    // points at this fixture.
    if (!chatConfig_.is_null())
        return jsonReply(200, Json{{"data", chatConfig_}});
    // The default base URL is a path on this fixture, with the token "fixture-website-token".
    return jsonReply(200, Json{{"data", Json{{"base_url", selfBaseUrl_ + "/chatwoot"},
                                             {"website_token", "fixture-website-token"},
                                             {"locale", "zh_CN"}}}});
}

// The chat server's widget page as an embedded web view meets it: a band of a known colour (#12ab34) across its top
// on a white page, links to another path of this host, to another host (127.0.0.2, where nothing of the fixture
// listens) in place and in a new window, and to a non-web scheme; an image of this host and one of another host that
// fail; and a count of the resize events the page did not get from the browser itself (window.syntheticResizes).
// With the website token "unasked-windows" the page instead opens five windows of another host as it loads and then
// sends its own frame there, all without a click, and its button "more" opens three such windows when clicked.
// Other paths under /widget/ are plain pages of the same host.
FixtureReply FixtureBackend::chatPage(const FixtureRequest &request) const
{
    const std::string &path = request.path;
    const auto page = [](int status, const std::string &title, const std::string &body) {
        return FixtureReply{status, "text/html; charset=utf-8",
                            "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title><style>body { font-family: sans-serif; margin: 24px; background: #fff; }"
                                " a { display: block; margin: 12px 0; font-size: 18px; }</style></head><body>" +
                                body + "</body></html>"};
    };
    // Any path under /widget/ that contains ".png" answers 404, which is how both avatar images
    // fail.
    if (path != "/widget") {
        if (path.find(".png") != std::string::npos)
            return emptyReply(404);
        return page(200, "Fixture chat " + path, "<h1 id=\"subpage\">" + path + "</h1>");
    }
    std::string elsewhere = selfBaseUrl_;
    if (const size_t at = elsewhere.find("127.0.0.1"); at != std::string::npos)
        elsewhere.replace(at, 9, "127.0.0.2");
    elsewhere += "/elsewhere";
    // queryValue gives an optional, so a request without the token falls through to the normal
    // page.
    if (request.queryValue("website_token") == "unasked-windows")
        return page(200, "Fixture chat",
                    "<h1>Fixture chat</h1><button id=\"more\">more</button><script>var elsewhere = '" + elsewhere +
                        "'; for (var i = 0; i < 5; ++i) window.open(elsewhere + '?unasked=' + i);"
                        " setTimeout(function () { location.href = elsewhere + '?away'; }, 0);"
                        " document.getElementById('more').addEventListener('click', function () {"
                        " for (var i = 0; i < 3; ++i) window.open(elsewhere + '?clicked=' + i); });</script>");
    return page(200, "Fixture chat",
                "<div id=\"band\" style=\"height: 48px; background: #12ab34\"></div>"
                "<h1>Fixture chat</h1><p>Hello, how can we help?</p>"
                "<img src=\"/widget/missing-avatar.png\" width=\"24\" height=\"24\" alt=\"\">"
                "<img src=\"http://127.0.0.2:9/foreign-avatar.png\" width=\"24\" height=\"24\" alt=\"\">"
                "<a id=\"samePath\" href=\"/widget/faq\">FAQ</a>"
                "<a id=\"foreign\" href=\"" +
                    elsewhere + "\">Elsewhere</a><a id=\"foreignWindow\" target=\"_blank\" href=\"" + elsewhere +
                    "?window\">Elsewhere in a new window</a><a id=\"mail\" href=\"mailto:help@example.com\">Mail</a>"
                    "<script>window.syntheticResizes = 0; window.addEventListener('resize', function (event) {"
                    " if (!event.isTrusted) window.syntheticResizes += 1; });</script>");
}

FixtureReply FixtureBackend::plans() const
{
    // The plan list is sent as stored, so plans set through settings reach clients unchanged.
    return jsonReply(200, Json{{"plans", plans_}});
}

const Json *FixtureBackend::findPlan(const std::string &id) const
{
    for (const Json &plan : plans_)
        if (plan.is_object() && plan.contains("id")) {
            const Json &planId = plan.at("id");
            // String ids compare as they are and other ids through their dump, so both 1 and "1"
            // match the id "1".
            if ((planId.is_string() ? planId.get<std::string>() : planId.dump()) == id)
                return &plan;
        }
    return nullptr;
}

FixtureBackend::Order *FixtureBackend::findOrder(const std::string &tradeNo, const std::string &email)
{
    for (Order &order : orders_)
        if (order.tradeNo == tradeNo && (email.empty() || order.email == email))
            return &order;
    return nullptr;
}

FixtureReply FixtureBackend::orders(const User &user) const
{
    Json list = Json::array();
    // Orders are listed newest first; the status is 0 while pending, 1 once cancelOrder has run
    // and 2 once markPaid has run.
    for (auto it = orders_.rbegin(); it != orders_.rend(); ++it)
        if (it->email == user.email)
            list.push_back(Json{{"trade_no", it->tradeNo},
                                {"plan_id", it->planId},
                                {"plan_name", it->planName},
                                {"period", it->period},
                                {"total_amount", it->totalAmount},
                                {"status", it->status},
                                {"created_at", it->createdAt}});
    return jsonReply(200, Json{{"orders", list}});
}

std::string FixtureBackend::paymentUrl(const Order &order, const std::string &method) const
{
    // The method is put into the query unescaped.
    return selfBaseUrl_ + "/pay/" + order.tradeNo + "?method=" + method;
}

FixtureReply FixtureBackend::saveOrder(User &user, const Json &body)
{
    const std::string planId = textField(body, "plan_id");
    const std::string period = textField(body, "period");
    const std::string method = textField(body, "method");
    const std::string couponCode = textField(body, "coupon_code");
    if (planId.empty() || period.empty() || method.empty())
        return errorReply(400, "BAD_REQUEST", "plan_id, period and method required");
    const Json *plan = findPlan(planId);
    if (!plan)
        return errorReply(400, "PLAN_NOT_FOUND", "套餐不存在");
    // The period must be both priced on the plan and known to periodMonths; plan 3 with "month"
    // fails the first check.
    const std::optional<int64_t> price = planPrice(*plan, period);
    if (!price || periodMonths(period) == 0)
        return errorReply(400, "PERIOD_NOT_AVAILABLE", "该套餐不支持所选周期");

    int64_t discount = 0;
    // The coupon is found by code alone; its plan list is not checked when saving an order.
    if (!couponCode.empty()) {
        const auto coupon =
            std::find_if(coupons_.begin(), coupons_.end(), [&](const Coupon &c) { return c.code == couponCode; });
        if (coupon == coupons_.end())
            return errorReply(400, "COUPON_INVALID", "优惠券无效");
        discount = coupon->value;
    }

    Order order;
    // The trade number is the current second followed by six digits from the sequence, 100000 to
    // 999999, so orders saved in the same second still differ.
    order.tradeNo = std::to_string(nowSeconds()) + std::to_string(100000 + (++sequence_ % 900000));
    order.email = user.email;
    order.planId = planId;
    order.planName = plan->value("name", "");
    // The period is stored with its "_price" suffix, the form orders report and markPaid reads.
    order.period = period + "_price";
    // The discount can bring the total down to 0 but never below it: 2500 less SAVE10's 1000 is
    // 1500, and less FREE it is 0.
    order.totalAmount = std::clamp<int64_t>(*price - discount, 0, *price);
    order.createdAt = nowSeconds();
    orders_.push_back(order);

    // With the payment URL setting off, the reply only confirms the order, and clients must go
    // through checkout to get a link.
    if (!createOrderReturnsUrl_)
        return jsonReply(200, Json{{"order_created", true}, {"trade_no", order.tradeNo}});
    return jsonReply(200, Json{{"data", paymentUrl(order, method)}, {"trade_no", order.tradeNo}});
}

FixtureReply FixtureBackend::checkoutOrder(User &user, const Json &body)
{
    const std::string tradeNo = textField(body, "trade_no");
    const std::string method = textField(body, "method");
    Order *order = findOrder(tradeNo, user.email);
    if (!order)
        return errorReply(400, "ORDER_NOT_FOUND", "订单不存在");
    // Only pending orders (status 0) can be checked out.
    if (order->status != 0)
        return errorReply(400, "ORDER_STATUS_ERROR", "订单不是待支付状态");
    // With no method given, the link carries method "10".
    return jsonReply(200, Json{{"data", paymentUrl(*order, method.empty() ? "10" : method)}});
}

FixtureReply FixtureBackend::cancelOrder(User &user, const Json &body)
{
    Order *order = findOrder(textField(body, "trade_no"), user.email);
    if (!order)
        return errorReply(400, "ORDER_NOT_FOUND", "订单不存在");
    if (order->status != 0)
        return errorReply(400, "ORDER_STATUS_ERROR", "只能取消待支付订单");
    // Status 1 takes the order out of pending, so checkout, cancel and payment all refuse it
    // afterwards.
    order->status = 1;
    return jsonReply(200, Json{{"data", true}});
}

FixtureReply FixtureBackend::checkCoupon(const Json &body) const
{
    const std::string code = textField(body, "code");
    const std::string planId = textField(body, "plan_id");
    if (code.empty())
        return errorReply(400, "BAD_REQUEST", "code required");
    for (const Coupon &coupon : coupons_)
        if (coupon.code == code) {
            // A coupon with no plan ids applies to every plan; otherwise the plan_id text must be
            // one of them.
            if (!coupon.planIds.empty() &&
                std::find(coupon.planIds.begin(), coupon.planIds.end(), planId) == coupon.planIds.end())
                return errorReply(400, "COUPON_NOT_APPLICABLE", "该优惠券不适用于此套餐");
            return jsonReply(
                200, Json{{"coupon", Json{{"code", coupon.code}, {"name", coupon.name}, {"value", coupon.value}}}});
        }
    return errorReply(400, "COUPON_INVALID", "优惠券无效");
}

// The payment page a browser opens: the order and a button that pays it (a POST to the same page), as the
// payment provider would before the service extends the plan.
FixtureReply FixtureBackend::paymentPage(const std::string &tradeNo, bool pay)
{
    Order *order = nullptr;
    // The loop keeps the last order with that trade number, while findOrder returns the first.
    for (Order &candidate : orders_)
        if (candidate.tradeNo == tradeNo)
            order = &candidate;
    const auto page = [](int status, const std::string &body) {
        return FixtureReply{status, "text/html; charset=utf-8",
                            "<html><body><h1>Fixture payment</h1>" + body + "</body></html>"};
    };
    if (!order)
        return page(404, "<p>No such order</p>");
    // Only a POST on a pending order pays; a repeated POST on a paid order just shows it as paid.
    if (pay && order->status == 0)
        markPaid(*order);
    if (order->status == 2)
        return page(200, "<p>Order " + tradeNo + " paid</p>");
    // Any other status, such as 1 after cancelOrder, answers 409.
    if (order->status != 0)
        return page(409, "<p>Order " + tradeNo + " is no longer pending</p>");
    // A pending order shows its amount in fen and a form that posts back to this same URL.
    return page(200, "<p>Order " + tradeNo + ": " + std::to_string(order->totalAmount) +
                         " fen</p><form method=\"post\"><button type=\"submit\">Pay</button></form>");
}

void FixtureBackend::markPaid(Order &order)
{
    // Sets the order to 2 and renews the owner's subscription from the order's plan and period.
    order.status = 2;
    for (User &user : users_)
        if (user.email == order.email) {
            const Json *plan = findPlan(order.planId);
            const int64_t now = nowSeconds();
            int64_t expires = now;
            // Time on the same plan is added to, never lost: a plan 2 subscription with 30 days
            // left that pays "quarter_price" ends 120 days from now. An expired or different plan
            // starts from now.
            if (user.subscription.is_object() && user.subscription.value("plan_id", "") == order.planId &&
                user.subscription.contains("expires_at") && user.subscription.at("expires_at").is_number_integer())
                expires = std::max(now, user.subscription.at("expires_at").get<int64_t>());
            const bool samePlan =
                user.subscription.is_object() && user.subscription.value("plan_id", "") == order.planId;
            // Used traffic carries over only on the same plan; switching plans starts again from
            // zero.
            const int64_t used = samePlan ? user.subscription.value("traffic_used_bytes", int64_t{0}) : 0;
            user.subscription = Json{{"plan_id", order.planId},
                                     {"plan_name", order.planName},
                                     {"expires_at", expires + periodMonths(order.period) * 30 * kDaySeconds},
                                     {"traffic_limit_bytes", plan ? planTraffic(*plan) : 0},
                                     {"traffic_used_bytes", used},
                                     {"status", "active"}};
        }
}

// Control routes: never logged, never faulted.
//   POST   /__fixture/fault           {"path", "method"?, "status"?, "body"?, "body_bytes"?, "location"?,
//                                      "content_type"?, "delay_ms"?, "hang"?, "drop"?, "drip_ms"?,
//                                      "cut_after_bytes"?, "close"?, "times"?}
//   DELETE /__fixture/fault           forget every fault
//   POST   /__fixture/settings        {"plans"?, "seed_files"?, "config_yaml"?, "config_format"? ("yaml"|"json"),
//                                      "create_order_payment_url"?, "lines"?, "test_url"?, "chat_config"?}
//   POST   /__fixture/reset           back to the seeded state (users, orders, tokens, faults, settings, log)
//   POST   /__fixture/orders/<trade_no>/paid
//   POST   /__fixture/users           {"email", "password", "subscription"?, "balance"?}
//   POST   /__fixture/tokens          {"email"} -> {"token"}
//   GET    /__fixture/requests        the request log;  DELETE clears it
//   GET    /__fixture/email-code?email=<address>
FixtureReply FixtureBackend::control(const FixtureRequest &request)
{
    const std::string &path = request.path;
    const std::string &method = request.method;
    Json body = Json::object();
    // An empty control body counts as an empty object; anything else must parse to a JSON object.
    if (!request.body.empty()) {
        body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return errorReply(400, "BAD_REQUEST", "control body must be a JSON object");
    }
    const Json ok = Json{{"ok", true}};

    if (path == "/__fixture/fault" && method == "POST") {
        Fault fault;
        fault.path = body.value("path", "");
        if (fault.path.empty())
            return errorReply(400, "BAD_REQUEST", "fault needs a path");
        fault.method = body.value("method", "");
        // get<int> throws on a non-number, which handle() turns into a 400.
        if (body.contains("status"))
            fault.status = body.at("status").get<int>();
        // A non-string body is sent as its compact JSON dump.
        if (body.contains("body"))
            fault.body = body.at("body").is_string() ? body.at("body").get<std::string>() : body.at("body").dump();
        if (body.contains("body_bytes")) {
            // A JSON object of exactly that many bytes, made here rather than sent through the control route.
            const std::string frame = R"({"padding":""})";
            const auto size = std::max<std::size_t>(body.at("body_bytes").get<std::size_t>(), frame.size());
            fault.body = R"({"padding":")" + std::string(size - frame.size(), 'x') + R"("})";
        }
        fault.location = body.value("location", "");
        fault.contentType = body.value("content_type", "application/json");
        fault.delayMs = body.value("delay_ms", 0);
        fault.hang = body.value("hang", false);
        fault.drop = body.value("drop", false);
        fault.dripMs = body.value("drip_ms", 0);
        // -1 leaves the reply uncut; the delay and drip times default to 0.
        fault.cutAfterBytes = body.value("cut_after_bytes", -1LL);
        fault.close = body.value("close", false);
        // "times" defaults to -1, an unlimited fault; a count of 0 never matches and is never
        // removed.
        fault.remaining = body.value("times", -1);
        faults_.push_back(std::move(fault));
        return jsonReply(200, ok);
    }
    if (path == "/__fixture/fault" && method == "DELETE") {
        faults_.clear();
        return jsonReply(200, ok);
    }
    if (path == "/__fixture/settings" && method == "POST") {
        // Plans are replaced wholesale; existing orders keep their plan names, but markPaid reads
        // traffic limits from the new list.
        if (body.contains("plans"))
            plans_ = body.at("plans");
        if (body.contains("seed_files"))
            for (const auto &[seedPath, document] : body.at("seed_files").items())
                seedFiles_[seedPath] = document;
        if (body.contains("config_yaml"))
            configYaml_ = body.at("config_yaml").get<std::string>();
        if (body.contains("config_format"))
            configAsJson_ = body.at("config_format") == "json";
        if (body.contains("lines")) {
            const Json &lines = body.at("lines");
            // Each line needs a string name, a type and a port; the server key is optional and
            // filled in by configWithLines.
            const bool wellFormed = lines.is_array() && std::all_of(lines.begin(), lines.end(), [](const Json &line) {
                                        return line.is_object() && line.contains("name") &&
                                               line.at("name").is_string() && line.contains("type") &&
                                               line.contains("port");
                                    });
            if (!wellFormed)
                return errorReply(400, "BAD_REQUEST", "lines must be objects with name, type and port");
            // Lines are applied after config_yaml, so when both are sent the configuration built
            // from lines wins.
            configYaml_ = configWithLines(lines, body.value("test_url", selfProbeUrl()));
        }
        if (body.contains("chat_config"))
            chatConfig_ = body.at("chat_config");
        if (body.contains("create_order_payment_url"))
            createOrderReturnsUrl_ = body.at("create_order_payment_url").get<bool>();
        return jsonReply(200, ok);
    }
    if (path == "/__fixture/reset" && method == "POST") {
        resetState();
        return jsonReply(200, ok);
    }
    const std::string ordersPrefix = "/__fixture/orders/";
    const std::string paidSuffix = "/paid";
    // The length check requires a non-empty trade number between the prefix and the "/paid"
    // suffix.
    if (method == "POST" && path.rfind(ordersPrefix, 0) == 0 && path.size() > ordersPrefix.size() + paidSuffix.size() &&
        path.compare(path.size() - paidSuffix.size(), paidSuffix.size(), paidSuffix) == 0) {
        const std::string tradeNo =
            path.substr(ordersPrefix.size(), path.size() - ordersPrefix.size() - paidSuffix.size());
        Order *order = findOrder(tradeNo, {});
        if (!order)
            return errorReply(404, "ORDER_NOT_FOUND", "no such order");
        // This marks the order paid whatever its current status, unlike the payment page, which
        // pays only pending orders.
        markPaid(*order);
        return jsonReply(200, ok);
    }
    if (path == "/__fixture/users" && method == "POST") {
        const std::string email = body.value("email", "");
        if (email.empty())
            return errorReply(400, "BAD_REQUEST", "user needs an email");
        // An existing user with this email is replaced, so the call can also reset a seeded
        // account.
        std::erase_if(users_, [&](const User &u) { return u.email == email; });
        // The password defaults to the demo password and the balance to 0.
        User &user = addUser(email, body.value("password", options_.demoPassword));
        user.balance = body.value("balance", int64_t{0});
        if (body.contains("subscription"))
            user.subscription = body.at("subscription");
        return jsonReply(200, ok);
    }
    if (path == "/__fixture/tokens" && method == "POST") {
        const std::string email = body.value("email", "");
        // A token is issued only for an email that belongs to a user.
        if (std::none_of(users_.begin(), users_.end(), [&](const User &u) { return u.email == email; }))
            return errorReply(404, "USER_NOT_FOUND", "no such user");
        return jsonReply(200, Json{{"token", issueToken(email)}});
    }
    if (path == "/__fixture/requests" && method == "GET")
        return jsonReply(200, requestLog_);
    if (path == "/__fixture/requests" && method == "DELETE") {
        requestLog_ = Json::array();
        return jsonReply(200, ok);
    }
    if (path == "/__fixture/email-code" && method == "GET") {
        // A missing email query reads as empty and matches only a code stored under an empty
        // email.
        const std::string email = request.queryValue("email").value_or("");
        for (const auto &[address, code] : emailCodes_)
            if (address == email)
                return jsonReply(200, Json{{"code", code}});
        return errorReply(404, "NO_CODE", "no code sent to this address");
    }
    return errorReply(404, "NOT_FOUND", "unknown control route");
}

} // namespace fixture
