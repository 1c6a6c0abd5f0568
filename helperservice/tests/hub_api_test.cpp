// The hub's HTTP API against a running hub on an ephemeral port, with the stand-in core.
#include "fake_core_digest.h"
#include "hub/file_identity.h"
#include "hub/hub.h"
#include "hub/sha256.h"
#include "support/core_link_listener.h"
#include "support/raw_client.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

using namespace std::chrono_literals;
using helper::test::CoreLinkListener;
using helper::test::RawReply;

#ifdef _WIN32
// Appended to every program name the tests build, so besideTests, coreCopy and the missing-core
// test name the files that really exist on each platform.
constexpr const char *executableSuffix = ".exe";
#else
constexpr const char *executableSuffix = "";
#endif

// The digest every default hub is told to expect: /ping answers it and mismatch refusals name it
// as the only allowed hash.
const std::string fakeCoreDigest = FAKE_CORE_SHA256;
// The tests pair this digest with files whose whole content is the three bytes abc, written by
// writeFile, so a refusal's body and a failed start can be predicted exactly.
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Resolves a helper program built next to the test binary; for example "helper_fake_core" becomes
// <test dir>/helper_fake_core.exe on Windows and <test dir>/helper_fake_core elsewhere.
std::filesystem::path besideTests(const std::string &name)
{
    return helper::test::currentExecutable().parent_path() / (name + executableSuffix);
}

// The link secret startCore sends by default; the test core sends it back as the first line on the
// link, so tests compare secretLine() with it.
const std::string testSecret = "per-start-secret-7f3a";
// No account is in this group: the real check lets only root through.
const std::string noSuchGroup = "tamsk-helper-test-no-such-group";

// Wine cannot name the owner of a loopback connection; there the hub's other checks are tested with a
// caller check that lets the test through, and the real check only for refusals.
bool callerLookupUnavailable()
{
    // Only the exact value "unavailable" switches the mode; an unset variable or any other value
    // keeps the real owner check in startHub.
    const char *value = std::getenv("HELPER_TEST_CALLER_LOOKUP");
    return value != nullptr && std::string(value) == "unavailable";
}

// Quotes text as a JSON string literal, escaping only the double quote and the backslash: C:\a
// becomes "C:\\a". Control characters pass through unescaped, so it is fed paths, ports and
// secrets only.
std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Copies the path's UTF-8 code units byte by byte into a plain std::string, since u8string does
// not convert to std::string directly; the result goes into JSON bodies and command lines.
std::string utf8(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Binary mode keeps CR LF pairs intact for parseReplies; a file that cannot be opened yields an
// empty string, which parses to no replies.
std::string fileText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each test gets its own work directory and a running hub in hub_; every hub from startHub is
// owned by hubs_, so the raw pointers in hub_ and localSockets_ stay valid until TearDown clears
// hubs_.
class HubApi : public testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is added to the object address because a later fixture can be placed at the
        // same address as an earlier one; the pair keeps directory names distinct within one run.
        static int counter = 0;
        workDirectory_ = std::filesystem::temp_directory_path() /
                         ("helper-hub-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                          std::to_string(++counter));
        std::filesystem::create_directories(workDirectory_);
        // The default hub's core path and digest match the test core beside the tests, so start
        // requests naming that file pass both the path and the digest check.
        hub_ = startHub(besideTests("helper_fake_core"), fakeCoreDigest);
    }

    void TearDown() override
    {
        // Cores are stopped first so that no started process outlives the test; clearing hubs_
        // then destroys the hubs themselves.
        for (auto &running : hubs_)
            running->coreSupervisor().stop();
        hubs_.clear();
        // Errors are swallowed: a leftover temporary directory must not turn a passed test into a
        // failure.
        std::error_code ignored;
        std::filesystem::remove_all(workDirectory_, ignored);
    }

    // Port 0 lets the system pick a free port, read back later through port(). listen() returns an
    // empty string on success and a message otherwise; start() runs only after listen().
    helper::hub::Hub *startHub(const std::filesystem::path &corePath, const std::string &digest,
                               helper::hub::CallerCheck callerCheck = {})
    {
        helper::hub::HubSettings settings;
        settings.expectedCoreSha256 = digest;
        settings.corePath = corePath;
        settings.port = 0;
        settings.workerThreads = 2;
#ifndef _WIN32
        // Sockets are named by the hub's index in hubs_ (hub-0.sock, hub-1.sock, ...) so several
        // hubs in one test never share a path.
        const std::filesystem::path socketDirectory = workDirectory_ / "run";
        settings.localSocketPath = socketDirectory / ("hub-" + std::to_string(hubs_.size()) + ".sock");
        // Kept aside because settings is moved into the Hub below and the path is still needed for
        // localSockets_.
        const std::filesystem::path socketPath = settings.localSocketPath;
#endif
        // An explicit check wins; otherwise, where owners cannot be named, every caller becomes
        // the user running the tests; otherwise the real owner check runs against a group no
        // account belongs to.
        if (callerCheck)
            settings.callerCheck = std::move(callerCheck);
        else if (callerLookupUnavailable())
            settings.callerCheck = [](const helper::hub::ClientConnection &) {
                // An empty name stands for a failed currentProcessUser lookup; the flag is true
                // for every caller, so the hub's other checks can still be tested.
                return std::optional<helper::hub::Caller>(
                    helper::hub::Caller{helper::hub::currentProcessUser().value_or(""), true});
            };
        else
            settings.callerCheck = helper::hub::callerFromConnectionOwner(noSuchGroup);
        hubs_.push_back(std::make_unique<helper::hub::Hub>(std::move(settings)));
        // EXPECT rather than ASSERT: the hub is still started and returned, so the calling test
        // goes on and reports its own failures too.
        EXPECT_EQ(hubs_.back()->listen(), "");
        hubs_.back()->start();
#ifndef _WIN32
        // Recorded under the hub's pointer so privileged() and sendAs can find this hub's socket
        // later.
        localSockets_[hubs_.back().get()] = socketPath;
#endif
        return hubs_.back().get();
    }

    // Where the hub serves `start`, `stop` and `logs`: its local socket on Linux, its port on Windows.
    helper::test::Endpoint privileged(helper::hub::Hub *on)
    {
        // On Windows no socket was recorded, so operator[] inserts and returns an empty path and
        // the endpoint falls back to the port.
        return {on->port(), localSockets_[on]};
    }

    RawReply get(const std::string &target, const std::string &headers = {}, helper::hub::Hub *on = nullptr)
    {
        // Requests go to hub_ unless another hub is named, always through the privileged endpoint.
        return helper::test::request(privileged(on ? on : hub_), "GET", target, {}, headers);
    }

    RawReply post(const std::string &target, const std::string &body,
                  const std::string &headers = "Content-Type: application/json\r\n", helper::hub::Hub *on = nullptr)
    {
        return helper::test::request(privileged(on ? on : hub_), "POST", target, body, headers);
    }

    RawReply startCore(const std::filesystem::path &path, const std::string &arg,
                       const std::optional<std::string> &secret = testSecret, helper::hub::Hub *on = nullptr)
    {
        // Builds {"path":...,"arg":...,"secret":...}; passing std::nullopt leaves the secret field
        // out entirely, unlike an empty secret, which still sends the field.
        std::string body = "{\"path\":" + jsonString(utf8(path)) + ",\"arg\":" + jsonString(arg);
        if (secret)
            body += ",\"secret\":" + jsonString(*secret);
        return post("/start", body + "}", "Content-Type: application/json\r\n", on);
    }

    // The ring is filled by reader threads: poll until it shows what the test waits for.
    std::string waitForLogs(const std::function<bool(const std::string &)> &done, helper::hub::Hub *on = nullptr)
    {
        // Polls /logs every 20 ms for up to 30 s; on timeout the last body is returned anyway so
        // the caller's EXPECT prints what did arrive.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::string logs;
        do {
            logs = get("/logs", {}, on).body;
            if (done(logs))
                return logs;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return logs;
    }

    std::filesystem::path writeFile(const std::string &name, const std::string &content)
    {
        const std::filesystem::path path = workDirectory_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Same bytes, hence the same digest, as the test core but at another path; copy_file fails if
    // the target exists, so each name is copied once per test.
    std::filesystem::path coreCopy(const std::string &name)
    {
        const std::filesystem::path path = workDirectory_ / (name + executableSuffix);
        std::filesystem::copy_file(besideTests("helper_fake_core"), path);
        return path;
    }

    // The exact body of a digest refusal; expected defaults to the digest the default hubs are
    // configured with.
    std::string mismatchText(const std::string &digest, const std::string &expected = fakeCoreDigest)
    {
        return "The SHA256 hash of the program requesting execution is: " + digest +
               ". The helper program only allows execution of applications with the SHA256 hash: " + expected + ".";
    }

    // Unique per test and removed in TearDown together with everything written into it.
    std::filesystem::path workDirectory_;
    // Owns every hub of the test; TearDown stops their cores before they are destroyed.
    std::vector<std::unique_ptr<helper::hub::Hub>> hubs_;
    // Filled by startHub only on Linux; looked up with operator[], so a hub without an entry
    // yields an empty path.
    std::map<helper::hub::Hub *, std::filesystem::path> localSockets_;
    // The hub SetUp starts; helpers use it whenever no other hub is named.
    helper::hub::Hub *hub_ = nullptr;
    // The listener the test core connects back to; its port text is sent as the start request's
    // arg and reaches the core as its only argument.
    CoreLinkListener link_;
};

// Ping goes to the TCP port, not the privileged endpoint: it must answer any method and any path
// under /ping.
TEST_F(HubApi, PingAnswersTheDigestOnAnyMethodAndFurtherSegments)
{
    for (const char *method : {"GET", "POST", "PUT", "DELETE"}) {
        for (const char *target : {"/ping", "/ping/", "/ping/x?y=1"}) {
            const RawReply reply = helper::test::request(hub_->port(), method, target);
            EXPECT_EQ(reply.status, 200) << method << " " << target;
            EXPECT_EQ(reply.body, fakeCoreDigest);
            EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
        }
    }
}

TEST_F(HubApi, HeadPingHasTheLengthButNoBody)
{
    // Sent raw because a HEAD reply has no body to delimit; Content-Length 64 matches the 64 hex
    // digits of the digest.
    const std::string raw = helper::test::rawExchange(
        hub_->port(), "HEAD /ping HTTP/1.1\r\n" + helper::test::hostHeader(hub_->port()) + "Connection: close\r\n\r\n");
    EXPECT_NE(raw.find("Content-Length: 64\r\n"), std::string::npos) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
}

TEST_F(HubApi, OtherPathsAnswer404WithoutBodyOrType)
{
    // Matching is exact and case sensitive: /PING, /Start and /logsx/a name no route.
    for (const char *target : {"/PING", "/pingx", "/", "/Start", "/logsx/a"}) {
        const RawReply reply = get(target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_EQ(reply.body, "");
        EXPECT_EQ(reply.headers.count("content-type"), 0u);
    }
}

TEST_F(HubApi, StartRunsTheCoreAndLogsKeepItsLastHundredLinesInOrder)
{
    const std::string secret = "another-secret-91c2";
    // The secret differs from testSecret to show that the core receives exactly the secret of this
    // request.
    const RawReply started = startCore(besideTests("helper_fake_core"), link_.portText(), secret);
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.body, "");
    EXPECT_EQ(started.header("content-type"), "text/plain; charset=utf-8");

    // Blocks until the core connects; secretLine() is the first line the core sends, read from its
    // environment.
    auto core = link_.accept();
    ASSERT_NE(core, nullptr) << "the core did not connect";
    EXPECT_EQ(core->secretLine(), secret);
    core->sendScript("ring");

    const std::string logs = waitForLogs([](const std::string &text) { return text.ends_with("tail\r\n"); });
    // 120 CRLF lines and a last piece "tail\r": the ring keeps lines 22 to 120 and the piece.
    std::string expected;
    for (int i = 22; i <= 120; ++i)
        expected += "out " + std::to_string(i) + "\n\n";
    expected += "tail\r\n";
    EXPECT_EQ(logs, expected);
    EXPECT_EQ(get("/logs").header("content-type"), "text/plain");
    // The link secret must never show in what /logs returns.
    EXPECT_EQ(logs.find(secret), std::string::npos);
}

TEST_F(HubApi, ALineThatIsNotUtf8EndsOnlyItsPipe)
{
    // The default testSecret is used; the body check alone proves the start was accepted.
    ASSERT_EQ(startCore(besideTests("helper_fake_core"), link_.portText()).body, "");
    auto core = link_.accept();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->secretLine(), testSecret);
    core->sendScript("utf8");
    // Waits for both the first error line and the output after the bad line, since two reader
    // threads may fill the ring in either order.
    const std::string logs = waitForLogs([](const std::string &text) {
        return text.find("err ok\n") != std::string::npos && text.find("out after\n") != std::string::npos;
    });
    EXPECT_NE(logs.find("err ok\n"), std::string::npos) << logs;
    EXPECT_NE(logs.find("out after\n"), std::string::npos) << logs;
    // Neither the invalid line nor the error line after it appears, while standard output keeps
    // flowing.
    EXPECT_EQ(logs.find("bad"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("err after"), std::string::npos) << logs;
}

#ifndef _WIN32
TEST_F(HubApi, TheCoreInheritsNoneOfTheServicesDescriptors)
{
    // The test process holds the hub's listener, its connections and the link listener meanwhile.
    ASSERT_EQ(startCore(besideTests("helper_fake_core"), link_.portText()).body, "");
    auto core = link_.accept();
    ASSERT_NE(core, nullptr);
    core->sendScript("descriptors");
    // Any output at all is the single line the descriptors script prints.
    const std::string logs = waitForLogs([](const std::string &text) { return !text.empty(); });
    EXPECT_EQ(logs, "descriptors 1\n"); // its own link socket
}
#endif

TEST_F(HubApi, StopEndsTheCoreAndAnswersEmpty)
{
    ASSERT_EQ(startCore(besideTests("helper_fake_core"), link_.portText()).body, "");
    auto core = link_.accept();
    ASSERT_NE(core, nullptr);
    // An empty body is enough for /stop; the reply is 200 with an empty text body.
    const RawReply stopped = post("/stop", "");
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.body, "");
    EXPECT_EQ(stopped.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(core->waitClosed(20s)) << "the core still runs after stop";
    // Nothing left to stop.
    EXPECT_EQ(post("/stop", "").status, 200);
}

TEST_F(HubApi, StopAfterTheCoreEndedByItselfAnswersEmpty)
{
    ASSERT_EQ(startCore(besideTests("helper_fake_core"), link_.portText()).body, "");
    auto core = link_.accept();
    ASSERT_NE(core, nullptr);
    // The exit script makes the core print a line and exit on its own; waitClosed sees the link
    // close.
    core->sendScript("exit");
    ASSERT_TRUE(core->waitClosed(20s));
    const RawReply stopped = post("/stop", "");
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.body, "");
}

TEST_F(HubApi, ASecondStartReplacesTheRunningCore)
{
    // Each start carries its own secret so the second core can be told apart from the first.
    ASSERT_EQ(startCore(besideTests("helper_fake_core"), link_.portText(), "first").body, "");
    auto first = link_.accept();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(startCore(besideTests("helper_fake_core"), link_.portText(), "second").body, "");
    // The first core must be gone before the second is accepted; a link still open would mean the
    // replacement left it running.
    EXPECT_TRUE(first->waitClosed(20s)) << "the first core still runs";
    auto second = link_.accept();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->secretLine(), "second");
}

TEST_F(HubApi, AFileWithAnotherDigestIsRefusedAndTheRunningCoreStays)
{
    // A copy under the work directory, so the test may rename it while it runs without touching
    // the build tree.
    const std::filesystem::path core = coreCopy("TamskCore");
    helper::hub::Hub *copyHub = startHub(core, fakeCoreDigest);
    ASSERT_EQ(startCore(core, link_.portText(), testSecret, copyHub).body, "");
    auto running = link_.accept();
    ASSERT_NE(running, nullptr);
    // No script has this name, so the core just prints its running line, giving the logs something
    // to compare later.
    running->sendScript("quiet");
    waitForLogs([](const std::string &text) { return !text.empty(); }, copyHub);
    const std::string logsBefore = get("/logs", {}, copyHub).body;

    // Another file takes the core's place beside the service (a running program may be renamed).
    std::filesystem::rename(core, workDirectory_ / "replaced-core");
    std::filesystem::rename(writeFile("other", "abc"), core);
    // The hub hashes the file at its configured path on each start; the three-byte file now there
    // gives abcDigest.
    const RawReply refused = startCore(core, link_.portText(), testSecret, copyHub);
    // A digest refusal is answered with status 200 and the mismatch text, not with an error
    // status.
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, mismatchText(abcDigest));
    EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
    // 300 ms of the link staying open shows the refusal left the running core alone.
    EXPECT_FALSE(running->waitClosed(300ms)) << "a refused start stopped the running core";
    // The refusal also wrote nothing to the logs.
    EXPECT_EQ(get("/logs", {}, copyHub).body, logsBefore);
}

TEST_F(HubApi, AMissingCoreFileGivesTheMismatchWithAnEmptyDigest)
{
    // The path is never created: hashing a missing file gives an empty digest in the message.
    const std::filesystem::path missing = workDirectory_ / (std::string("TamskCore") + executableSuffix);
    helper::hub::Hub *missingHub = startHub(missing, fakeCoreDigest);
    const RawReply refused = startCore(missing, link_.portText(), testSecret, missingHub);
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, mismatchText(""));
}

TEST_F(HubApi, APathOtherThanTheCoreBesideTheServiceIsRefused)
{
    const std::filesystem::path core = besideTests("helper_fake_core");
    // Same bytes as the allowed core, so only the path check can refuse it.
    const std::filesystem::path elsewhere = coreCopy("TamskCore"); // same content, another file
    const std::string refusal =
        "The helper program only starts the core executable that lies beside it: " + utf8(core) + ".";
    // Refused paths: the copy elsewhere, the test binary, a bare relative name, the core path with
    // extra suffixes, and an empty string; each must give 403 with the allowed path named.
    for (const std::string &path :
         {utf8(elsewhere), utf8(helper::test::currentExecutable()), std::string("helper_fake_core"),
          utf8(core) + ".exe", utf8(core) + "x", std::string()}) {
        // pathFromUtf8 turns the UTF-8 text back into a path before startCore converts it to JSON
        // again.
        const RawReply refused = startCore(helper::hub::pathFromUtf8(path), link_.portText());
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.body, refusal) << path;
    }
    // Nothing may connect to the link within 200 ms after all these refusals.
    EXPECT_EQ(link_.accept(200ms), nullptr) << "a refused start ran something";
}

TEST_F(HubApi, AnArgThatIsNotADecimalPortIsRefused)
{
    // Only plain decimals 1 to 65535 pass: zero, 65536, signs, a leading zero, trailing text and
    // the empty string are all refused with the reader's message.
    for (const char *arg : {"abc", "0", "65536", "-1", "+80", "080", "80 --x", ""}) {
        const RawReply refused = startCore(besideTests("helper_fake_core"), arg);
        EXPECT_EQ(refused.status, 400) << arg;
        EXPECT_TRUE(refused.body.starts_with("Request body deserialize error: invalid value: string")) << arg;
        EXPECT_NE(refused.body.find("expected a decimal port from 1 to 65535"), std::string::npos) << arg;
    }
}

#ifndef _WIN32
// Any local program may relay TCP, so the port names no caller: even root's own requests on it are refused.
TEST_F(HubApi, ThePortServesOnlyThePing)
{
    // Even when the tests run as root, the TCP port refuses these routes because no caller can be
    // named there.
    for (const char *route : {"/start", "/stop", "/logs"}) {
        const RawReply refused = helper::test::request(hub_->port(), "POST", route, "{}");
        EXPECT_EQ(refused.status, 403) << route;
        EXPECT_EQ(refused.body, "Only the users that the helper service allows may use this route.") << route;
    }
    // None of those requests may have started a core.
    EXPECT_EQ(link_.accept(200ms), nullptr);
}

TEST_F(HubApi, TheLocalSocketReplacesALeftoverAndRefusesAnyOtherFile)
{
    // The directory holding every socket of the test's hubs; the second case below opens it to
    // others.
    const std::filesystem::path socketDirectory = workDirectory_ / "run";
    helper::hub::HubSettings settings;
    settings.expectedCoreSha256 = fakeCoreDigest;
    settings.corePath = besideTests("helper_fake_core");
    settings.port = 0;
    // hub_ was the first hub, so its socket is hub-0.sock in the run directory.
    settings.localSocketPath = localSockets_[hub_]; // the running hub's socket, left as if by a crash
    // Stopping the core and destroying the hubs leaves the socket file on disk, as a crash would.
    hub_->coreSupervisor().stop();
    hubs_.clear();
    {
        // A new hub on the same path must remove the leftover and listen; its socket is readable
        // and writable by everyone, mode 0666.
        helper::hub::Hub again(settings);
        EXPECT_EQ(again.listen(), "");
        EXPECT_EQ(std::filesystem::status(settings.localSocketPath).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_write);
    }
    // Each case prepares the path so that listen() fails; the refusal text must appear in the
    // message listen() returns.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"exists and is not a socket",
         [&] {
             std::filesystem::remove(settings.localSocketPath);
             // The same path as settings.localSocketPath, now a regular file rather than a socket.
             writeFile("run/hub-0.sock", "a file");
         }},
        {"must belong to the service and be writable by it alone",
         [&] {
             std::filesystem::remove(settings.localSocketPath);
             // Making the directory writable by others makes the socket's place unfit, so listen()
             // refuses it.
             std::filesystem::permissions(socketDirectory, std::filesystem::perms::others_write,
                                          std::filesystem::perm_options::add);
         }},
    };
    for (const auto &[refusal, prepare] : cases) {
        prepare();
        helper::hub::Hub refused(settings);
        EXPECT_NE(refused.listen().find(refusal), std::string::npos) << refusal;
    }
}
#endif

TEST_F(HubApi, WrongContentTypeIsRefusedAndAMissingOneAccepted)
{
    const std::string body = "{\"path\":" + jsonString(utf8(besideTests("helper_fake_core"))) + ",\"arg\":\"" +
                             link_.portText() + "\",\"secret\":\"" + testSecret + "\"}";
    // A JSON content type is required when one is given; each of these gets 415 and starts
    // nothing.
    for (const char *type : {"text/plain", "application/x-www-form-urlencoded", "json", "application/json x"}) {
        const RawReply refused = post("/start", body, std::string("Content-Type: ") + type + "\r\n");
        EXPECT_EQ(refused.status, 415) << type;
        EXPECT_EQ(refused.body, "The request's content-type is not supported");
        EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(link_.accept(200ms), nullptr);

    // With no Content-Type header at all the body is still read as JSON and the core starts.
    const RawReply untyped = post("/start", body, "");
    EXPECT_EQ(untyped.status, 200);
    EXPECT_EQ(untyped.body, "");
    EXPECT_NE(link_.accept(), nullptr);
    // The media type matches without regard to case, and a charset parameter is allowed.
    const RawReply typed = post("/start", body, "Content-Type: Application/JSON; charset=UTF-8\r\n");
    EXPECT_EQ(typed.body, "");
    EXPECT_NE(link_.accept(), nullptr);
}

TEST_F(HubApi, MalformedBodiesAreRefusedWithTheReadersMessage)
{
    // Each message is the JSON reader's own, with its line and column; for example a body of 12
    // characters that ends without arg is reported at column 12.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"path":"p"})", "missing field `arg` at line 1 column 12"},
        {R"({"path":"p","arg":"1","path":"q"})", "duplicate field `path` at line 1 column 28"},
        {R"(["p"])", "invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"},
        {R"(["p","1","2"])", "trailing characters at line 1 column 12"},
        {R"({"path":1,"arg":"1"})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {"true", "invalid type: boolean `true`, expected struct StartParams at line 1 column 4"},
    };
    for (const auto &[body, message] : cases) {
        const RawReply refused = post("/start", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_EQ(refused.body, "Request body deserialize error: " + message);
        EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
    }
    // An empty body, an unfinished object and trailing text after a valid object all get 400 with
    // the reader prefix.
    for (const char *body : {"", "{", "{\"path\":\"p\",\"arg\":\"1\"}x"}) {
        const RawReply refused = post("/start", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_TRUE(refused.body.starts_with("Request body deserialize error: ")) << refused.body;
    }
    EXPECT_EQ(link_.accept(200ms), nullptr);
}

TEST_F(HubApi, AFailedProcessCreationIsRepliedAndLogged)
{
    // The right digest, but nothing the system can run.
    const std::filesystem::path notAProgram = writeFile(std::string("TamskCore") + executableSuffix, "abc");
    helper::hub::Hub *brokenHub = startHub(notAProgram, abcDigest);
    const RawReply failed = startCore(notAProgram, link_.portText(), testSecret, brokenHub);
    EXPECT_EQ(failed.status, 200);
    EXPECT_NE(failed.body, "");
    // The reply carries the operating system's error code; the same text must be the only line in
    // the logs.
    EXPECT_NE(failed.body.find(" (os error "), std::string::npos) << failed.body;
    EXPECT_EQ(get("/logs", {}, brokenHub).body, failed.body + "\n");
}

TEST_F(HubApi, RequestsWithAnOriginAreRefused)
{
    // Any Origin header is refused on every route, /ping included.
    for (const char *target : {"/ping", "/stop", "/logs"}) {
        const RawReply refused = get(target, "Origin: http://evil.example\r\n");
        EXPECT_EQ(refused.status, 403) << target;
        EXPECT_EQ(refused.body, "Requests that carry an Origin header are not accepted.");
    }
}

TEST_F(HubApi, RequestsForAnotherHostAreRefused)
{
    const std::string port = std::to_string(hub_->port());
    const std::string refusal = "Only requests for the host 127.0.0.1:" + port + " are accepted.";
    // Refused heads: a host name instead of the address, another port, another host, HTTP/1.0
    // without Host, and the right Host sent twice; each must get exactly one 403 reply.
    for (const std::string &head :
         {"GET /ping HTTP/1.1\r\nHost: localhost:" + port + "\r\n",
          std::string("GET /ping HTTP/1.1\r\nHost: 127.0.0.1:1\r\n"),
          std::string("GET /ping HTTP/1.1\r\nHost: evil.example\r\n"), std::string("GET /ping HTTP/1.0\r\n"),
          "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n"}) {
        const auto replies = helper::test::parseReplies(helper::test::rawExchange(hub_->port(), head + "\r\n"));
        ASSERT_EQ(replies.size(), 1u) << head;
        EXPECT_EQ(replies[0].status, 403) << head;
        EXPECT_EQ(replies[0].body, refusal);
    }
}

TEST_F(HubApi, OversizedBodiesAreRefused)
{
    // One byte over the limit gives 413; the message names 65536 bytes, so that is the value of
    // maxRequestBody.
    const RawReply refused = post("/start", std::string(helper::hub::maxRequestBody + 1, ' '));
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body, "Request body read error: the body is larger than 65536 bytes");
    // Exactly the limit is still read, shown on /ping, which accepts any method and body.
    const RawReply largest = post("/ping", std::string(helper::hub::maxRequestBody, ' '));
    EXPECT_EQ(largest.status, 200);
}

TEST_F(HubApi, MalformedHttpIsAnsweredAndClosed)
{
    // An unparsable request line gets one 400 reply and the connection ends.
    const auto garbage = helper::test::parseReplies(helper::test::rawExchange(hub_->port(), "GARBAGE\r\n\r\n"));
    ASSERT_EQ(garbage.size(), 1u);
    EXPECT_EQ(garbage[0].status, 400);
    // An HTTP/2 preface gets 505, the version refusal.
    const auto http2 =
        helper::test::parseReplies(helper::test::rawExchange(hub_->port(), "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
    ASSERT_EQ(http2.size(), 1u);
    EXPECT_EQ(http2[0].status, 505);
    // zz is not a hexadecimal chunk size, so reading the body fails with a 400.
    const auto badChunk = helper::test::parseReplies(
        helper::test::rawExchange(hub_->port(), "POST /start HTTP/1.1\r\n" + helper::test::hostHeader(hub_->port()) +
                                                    "Transfer-Encoding: chunked\r\n\r\nzz\r\n"));
    ASSERT_EQ(badChunk.size(), 1u);
    EXPECT_EQ(badChunk[0].status, 400);
    EXPECT_TRUE(badChunk[0].body.starts_with("Request body read error: ")) << badChunk[0].body;
}

TEST_F(HubApi, KeepAliveServesSeveralRequestsOnOneConnection)
{
    const std::string host = helper::test::hostHeader(hub_->port());
    // Three pipelined requests on one connection; the chunked body is the 4 bytes ["p" and the 1
    // byte ], together ["p"], which the reader refuses for having one element.
    const auto replies = helper::test::parseReplies(helper::test::rawExchange(
        privileged(hub_), "GET /ping HTTP/1.1\r\n" + host + "\r\nGET /nothing HTTP/1.1\r\n" + host +
                              "\r\nPOST /start HTTP/1.1\r\n" + host +
                              "Transfer-Encoding: chunked\r\n\r\n4\r\n[\"p\"\r\n1\r\n]\r\n0\r\n\r\n"));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].body, fakeCoreDigest);
    EXPECT_EQ(replies[1].status, 404);
    EXPECT_EQ(replies[2].status, 400);
    EXPECT_NE(replies[2].body.find("invalid length 1"), std::string::npos) << replies[2].body;
}

TEST_F(HubApi, AStartWithoutALinkSecretIsRefused)
{
    const std::string path = jsonString(utf8(besideTests("helper_fake_core")));
    const std::string port = jsonString(link_.portText());
    // No secret field, an empty secret and a two-element array all get the same missing-secret
    // message.
    for (const std::string &body :
         {"{\"path\":" + path + ",\"arg\":" + port + "}",
          "{\"path\":" + path + ",\"arg\":" + port + ",\"secret\":\"\"}", "[" + path + "," + port + "]"}) {
        const RawReply refused = post("/start", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_EQ(refused.body, "Request body deserialize error: missing field `secret`, the core's link secret");
    }
    EXPECT_EQ(link_.accept(200ms), nullptr) << "a core was started without a link secret";
}

TEST_F(HubApi, RootMayUseEveryRoute)
{
    // Skipped where owners cannot be named, because then every caller is let through and the test
    // proves nothing.
    if (callerLookupUnavailable())
        GTEST_SKIP() << "this system does not name the owner of a loopback connection";
#ifndef _WIN32
    if (::geteuid() != 0)
        GTEST_SKIP() << "the tests run as another user than root";
#endif
    // Under the real check only root passes, so both privileged routes must answer 200.
    EXPECT_EQ(post("/stop", "").status, 200);
    EXPECT_EQ(get("/logs").status, 200);
}

// Runs a command line and returns its standard output.
std::string outputOf(const std::string &command)
{
#ifdef _WIN32
    // The whole command is wrapped in one more pair of quotes before it is given to the shell.
    FILE *output = _popen(("\"" + command + "\"").c_str(), "rb");
#else
    FILE *output = popen(command.c_str(), "r");
#endif
    std::string received;
    std::array<char, 4096> chunk;
    // A failed popen leaves output null and the loop yields an empty string; otherwise it reads
    // until fread returns zero.
    while (output != nullptr) {
        const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), output);
        if (count == 0)
            break;
        received.append(chunk.data(), count);
    }
#ifdef _WIN32
    _pclose(output);
#else
    pclose(output);
#endif
    return received;
}

// The refusal for a caller outside the allowed users, on the socket or the port.
const std::string notAllowed = "Only the users that the helper service allows may use this route.";
// The refusal for an allowed user other than the one who started the running core.
const std::string notTheOwner = "Only the user who started the core may use this route.";

#ifndef _WIN32
// The uid as text for command lines; the test comments call this user nobody.
constexpr const char *nobody = "65534";

// Acts as other users through helper programs; requires root, and skips itself otherwise.
class HubApiOtherUser : public HubApi
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        HubApi::SetUp();
        // The other user reads and writes the test's files.
        std::filesystem::permissions(workDirectory_, std::filesystem::perms::all);
        // If any folder above the work directory is closed to others, the other user could not
        // reach the files, so the test is skipped.
        if (const auto closed = helper::test::folderClosedToOthers(workDirectory_))
            GTEST_SKIP() << "user " << nobody << " cannot enter " << *closed << ", where the test's files lie";
    }

    // The bytes sent as they are by a process of user `uid` to the hub's local socket, or to `port` when given;
    // the replies that came back.
    std::vector<RawReply> sendAs(const char *uid, helper::hub::Hub *on, const std::string &bytes,
                                 std::optional<std::uint16_t> port = std::nullopt)
    {
        // Overwrites request.txt and runs helper_raw_client with "<port>[:<socket>] <request file>
        // <uid>"; when port is given the socket part is left out and the client goes over TCP. Its
        // standard output is parsed into replies.
        const std::filesystem::path requestFile = writeFile("request.txt", bytes);
        return helper::test::parseReplies(
            outputOf("\"" + utf8(besideTests("helper_raw_client")) + "\" " + std::to_string(port.value_or(on->port())) +
                     (port ? "" : ":" + utf8(localSockets_[on])) + " \"" + utf8(requestFile) + "\" " + uid));
    }

    static std::string requestText(helper::hub::Hub *on, const std::string &method, const std::string &target,
                                   const std::string &body = {})
    {
        // Content-Length is always set and Connection: close asks for one reply per connection.
        return method + " " + target + " HTTP/1.1\r\n" + helper::test::hostHeader(on->port()) +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    // One request sent by a process of user `uid` to the hub's local socket, or to `port` when given.
    RawReply requestAs(const char *uid, helper::hub::Hub *on, const std::string &method, const std::string &target,
                       const std::string &body = {}, std::optional<std::uint16_t> port = std::nullopt)
    {
        const auto replies = sendAs(uid, on, requestText(on, method, target, body), port);
        // An empty reply stands for nothing received, so checks on status or body then fail.
        return replies.empty() ? RawReply{} : replies.front();
    }
};

TEST_F(HubApiOtherUser, AUserOutsideTheAllowedGroupIsRefusedOnTheSocketAtOnceButMayPingThePort)
{
    // The real owner check against a group nobody is in, so uid 65534 is refused.
    helper::hub::Hub *checked =
        startHub(besideTests("helper_fake_core"), fakeCoreDigest, helper::hub::callerFromConnectionOwner(noSuchGroup));
    // Anyone may connect to the socket; the kernel names the caller there, and the refusal comes before any
    // request: whatever such a caller sends, or nothing at all, it gets the same answer.
    for (const std::string &bytes : {requestText(checked, "POST", "/stop", "{}"), requestText(checked, "GET", "/logs"),
                                     requestText(checked, "POST", "/start", "{}"), requestText(checked, "GET", "/ping"),
                                     std::string("GARBAGE\r\n\r\n"), std::string()}) {
        // Every input, even none at all, gets exactly one 403 reply.
        const std::vector<RawReply> replies = sendAs(nobody, checked, bytes);
        ASSERT_EQ(replies.size(), 1u) << bytes;
        EXPECT_EQ(replies[0].status, 403) << bytes;
        EXPECT_EQ(replies[0].body, notAllowed) << bytes;
    }
    // The same user may still ping through the port.
    const RawReply ping = requestAs(nobody, checked, "GET", "/ping", {}, checked->port());
    EXPECT_EQ(ping.status, 200);
    EXPECT_EQ(ping.body, fakeCoreDigest);
}

// Listens on 127.0.0.1 as user `uid` and carries each connection to 127.0.0.1:<target>, as a user's own
// proxy (the core's mixed port) relays for any local user.
class TcpRelayAs
{
public:
    // Binds an ephemeral loopback port; on any failure port stays 0 and no relay process exists,
    // which the test's ASSERT catches.
    TcpRelayAs(uid_t uid, std::uint16_t target)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
        // The parent returns at once; the child drops to uid and relays until the destructor kills
        // it.
        relay_ = ::fork();
        if (relay_ != 0)
            return;
        // Groups and gid are changed first, because once setresuid drops root the others would be
        // refused.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        for (;;) {
            // Connections are served one at a time; address is reused with the target port
            // substituted.
            const int client = ::accept(listener_, nullptr, nullptr);
            const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
            address.sin_port = htons(target);
            if (client >= 0 && ::connect(upstream, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                carry(client, upstream);
            ::close(client);
            ::close(upstream);
        }
    }
    // Kills and reaps the relay so no process of another user outlives the test.
    ~TcpRelayAs()
    {
        if (relay_ > 0) {
            ::kill(relay_, SIGKILL);
            ::waitpid(relay_, nullptr, 0);
        }
        ::close(listener_);
    }

    std::uint16_t port = 0;

private:
    // Copies both ways until both sides have ended or 10 s pass with nothing to read.
    static void carry(int client, int upstream)
    {
        std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{upstream, POLLIN, 0}};
        std::array<char, 4096> chunk;
        int open = 2;
        while (open > 0 && ::poll(ends.data(), ends.size(), 10000) > 0) {
            for (std::size_t i = 0; i < ends.size(); ++i) {
                if (ends[i].fd < 0 || ends[i].revents == 0)
                    continue;
                // When the other side has already ended reading, its slot holds -1, so its
                // original descriptor is used for writing.
                const int other = ends[1 - i].fd >= 0 ? ends[1 - i].fd : (i == 0 ? upstream : client);
                const ssize_t count = ::read(ends[i].fd, chunk.data(), chunk.size());
                // End of input on one side half-closes the other with shutdown, letting the last
                // reply still flow back.
                if (count <= 0) {
                    ::shutdown(other, SHUT_WR);
                    ends[i].fd = -1;
                    --open;
                } else if (::write(other, chunk.data(), static_cast<std::size_t>(count)) != count) {
                    return;
                }
            }
        }
    }

    int listener_ = -1;
    pid_t relay_ = -1;
};

// A member's relay lends no rights: whoever sends through it reaches only the port, where the caller is nobody.
TEST_F(HubApiOtherUser, ARequestRelayedThroughAMembersProxyGetsNothingPrivileged)
{
    // nobody's own group is the allowed one here; the request comes from daemon, outside it.
    helper::hub::Hub *checked =
        startHub(besideTests("helper_fake_core"), fakeCoreDigest, helper::hub::callerFromConnectionOwner("nogroup"));
    // The relay runs as 65534, a member of the allowed group, yet whoever connects through it
    // reaches only the port.
    const TcpRelayAs relay(65534, checked->port());
    ASSERT_NE(relay.port, 0);
    const std::string body = "{\"path\":" + jsonString(utf8(besideTests("helper_fake_core"))) + ",\"arg\":\"" +
                             link_.portText() + "\",\"secret\":\"" + testSecret + "\"}";
    for (const auto &[route, content] :
         {std::pair<const char *, std::string>{"/logs", ""}, {"/stop", ""}, {"/start", body}}) {
        // Sent by uid 1 through the relay: every privileged route must be refused.
        const RawReply refused = requestAs("1", checked, "POST", route, content, relay.port);
        EXPECT_EQ(refused.status, 403) << route;
        EXPECT_EQ(refused.body, notAllowed) << route;
    }
    EXPECT_EQ(link_.accept(200ms), nullptr) << "a relayed start ran the core";
    EXPECT_EQ(requestAs("1", checked, "GET", "/ping", {}, relay.port).body, fakeCoreDigest);
}

// Allows every local user.
helper::hub::CallerCheck everyUserAllowed()
{
    // Refuses only when the connection's owner cannot be named; any named owner is let through,
    // with isSuperuser deciding the last flag.
    return [](const helper::hub::ClientConnection &connection) -> std::optional<helper::hub::Caller> {
        const std::optional<std::string> owner = helper::hub::connectionOwner(connection);
        if (!owner)
            return std::nullopt;
        return helper::hub::Caller{*owner, true, helper::hub::isSuperuser(*owner)};
    };
}

// Keeps up to 48 connections of user `uid` to a local socket as busy as a server lets it: each sends a malformed
// request at once and then trickles a byte at every turn (5 to 100 ms), and one that is closed is opened again.
// Runs in a process of its own, for a minute at most.
class LocalSocketFloodAs
{
public:
    // The socket path is copied with room left for a terminating zero, so an over-long path is cut
    // short.
    LocalSocketFloodAs(uid_t uid, const std::filesystem::path &socketPath)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        int report[2];
        // The pipe carries one byte from the flooder to the test once the flood is on.
        if (::pipe(report) != 0)
            return;
        flooder_ = ::fork();
        // The parent keeps only the read end and returns; the child keeps only the write end.
        if (flooder_ != 0) {
            ::close(report[1]);
            report_ = report[0];
            return;
        }
        // System calls alone from here on: the test's other threads are gone in this process.
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        // 48 slots, each either closed (fd -1) or holding an open connection.
        constexpr std::size_t count = 48;
        std::array<pollfd, count> connections;
        connections.fill(pollfd{-1, POLLIN, 0});
        std::array<bool, count> metTheServer{};
        bool reported = false;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const time_t deadline = now.tv_sec + 60;
        // Ends after 60 s or a million rounds, whichever comes first.
        for (long rounds = 0; rounds < 1000000 && now.tv_sec < deadline; ++rounds) {
            for (pollfd &connection : connections) {
                if (connection.fd >= 0)
                    continue;
                // Non-blocking sockets keep one slow slot from stalling the loop; a failed connect
                // or send frees the slot for the next round.
                connection = {::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0), POLLIN, 0};
                constexpr char malformed[] = "GARBAGE\r\n\r\n";
                if (::connect(connection.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                    ::send(connection.fd, malformed, sizeof malformed - 1, MSG_NOSIGNAL) < 0) {
                    ::close(connection.fd);
                    connection = {-1, POLLIN, 0};
                }
            }
            ::poll(connections.data(), count, 100);
            for (std::size_t i = 0; i < count; ++i) {
                pollfd &connection = connections[i];
                char received[512];
                if (connection.fd < 0 || connection.revents == 0)
                    continue;
                // Any event counts, whether a reply, an end of stream or an error.
                metTheServer[i] = true; // answered or closed
                if ((connection.revents & (POLLHUP | POLLERR)) != 0) {
                    ::close(connection.fd);
                    connection = {-1, POLLIN, 0};
                } else if (::read(connection.fd, received, sizeof received) <= 0) {
                    connection.events = 0; // the server has answered and only reads on: it stays busy with this one
                }
            }
            for (const pollfd &connection : connections)
                if (connection.fd >= 0)
                    ::send(connection.fd, "x", 1, MSG_NOSIGNAL);
            // Reported once, as soon as every one of the 48 slots has met the server at least
            // once.
            if (!reported && std::find(metTheServer.begin(), metTheServer.end(), false) == metTheServer.end())
                reported = ::write(report[1], "R", 1) == 1;
            // Sleeps 5 ms each round, on top of the poll wait of up to 100 ms.
            const timespec pace{0, 5'000'000};
            ::nanosleep(&pace, nullptr);
            ::clock_gettime(CLOCK_MONOTONIC, &now);
        }
        ::_exit(0);
    }
    ~LocalSocketFloodAs()
    {
        if (flooder_ > 0) {
            ::kill(flooder_, SIGKILL);
            ::waitpid(flooder_, nullptr, 0);
        }
        ::close(report_);
    }

    // Whether the server has met each of the connections (answered or closed it) once: the flood is on.
    bool waitUntilOn()
    {
        // Waits up to 30 s for the one report byte.
        pollfd reported{report_, POLLIN, 0};
        char mark = 0;
        return ::poll(&reported, 1, 30000) == 1 && ::read(report_, &mark, 1) == 1;
    }

private:
    pid_t flooder_ = -1;
    int report_ = -1;
};

// Another user keeps every connection they can busy on the local socket: a member's start still gets through.
TEST_F(HubApiOtherUser, AFloodOfAnotherUserTakesNoMembersPlaceOnTheSocket)
{
    // nobody's own group is the allowed one in the first case; daemon (1) floods from outside it, or as a member too.
    const std::pair<const char *, helper::hub::CallerCheck> cases[] = {
        {"a user outside the group", helper::hub::callerFromConnectionOwner("nogroup")},
        {"another member", everyUserAllowed()},
    };
    const std::string body = "{\"path\":" + jsonString(utf8(besideTests("helper_fake_core"))) + ",\"arg\":\"" +
                             link_.portText() + "\",\"secret\":\"" + testSecret + "\"}";
    for (const auto &[flooder, callerCheck] : cases) {
        // A new hub for each case, so each flood starts against a fresh socket.
        helper::hub::Hub *checked = startHub(besideTests("helper_fake_core"), fakeCoreDigest, callerCheck);
        // uid 1 floods this hub's socket while the test acts as nobody.
        LocalSocketFloodAs flood(1, localSockets_[checked]);
        ASSERT_TRUE(flood.waitUntilOn()) << flooder;
        // Three starts in a row must get through the flood, each followed by a connecting core.
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_EQ(requestAs(nobody, checked, "POST", "/start", body).status, 200)
                << flooder << ", attempt " << attempt;
            EXPECT_NE(link_.accept(), nullptr) << flooder << ", attempt " << attempt;
        }
        // The last core is stopped before the next case starts its own hub.
        EXPECT_EQ(requestAs(nobody, checked, "POST", "/stop").status, 200) << flooder;
    }
}

TEST_F(HubApiOtherUser, AnotherUsersStartLeavesTheRunningCoreAloneButRootMayReplaceIt)
{
    // Every named local user is allowed, so the refusal below comes from who owns the running
    // core.
    helper::hub::Hub *shared = startHub(besideTests("helper_fake_core"), fakeCoreDigest, everyUserAllowed());
    const auto startBody = [this](const std::string &secret) {
        return "{\"path\":" + jsonString(utf8(besideTests("helper_fake_core"))) + ",\"arg\":\"" + link_.portText() +
               "\",\"secret\":\"" + secret + "\"}";
    };
    ASSERT_EQ(requestAs(nobody, shared, "POST", "/start", startBody("nobody's")).status, 200);
    auto nobodysCore = link_.accept();
    ASSERT_NE(nobodysCore, nullptr);

    // daemon's start is refused with 409 while nobody's core runs.
    const RawReply refused = requestAs("1", shared, "POST", "/start", startBody("daemon's"));
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body, "The core of another user is running; only that user may replace it.");
    EXPECT_EQ(link_.accept(200ms), nullptr);
    EXPECT_FALSE(nobodysCore->waitClosed(200ms)) << "a refused start ended the running core";
    // nobody still reads the logs, so ownership did not pass to daemon.
    EXPECT_EQ(requestAs(nobody, shared, "GET", "/logs").status, 200) << "the core changed hands";

    // Root's start replaces the core, and the new core carries root's secret.
    EXPECT_EQ(post("/start", startBody("root's"), "Content-Type: application/json\r\n", shared).status, 200);
    EXPECT_TRUE(nobodysCore->waitClosed(20s));
    auto rootsCore = link_.accept();
    ASSERT_NE(rootsCore, nullptr);
    EXPECT_EQ(rootsCore->secretLine(), "root's");
}

// The program that helper_exec_trick executes in the test below: it holds the inherited connection and
// writes the reply that arrives on it to HELPER_TEST_REPLY_FILE.
TEST(ExecTrickTarget, WritesTheReplyOnItsInheritedConnection)
{
    // Both variables are set only by the exec-trick test; in a normal run this test skips itself.
    const char *descriptor = std::getenv("HELPER_TEST_HOLD_FD");
    const char *replyFile = std::getenv("HELPER_TEST_REPLY_FILE");
    if (descriptor == nullptr || replyFile == nullptr)
        GTEST_SKIP() << "only run by helper_exec_trick";
    const int fd = std::atoi(descriptor);
    std::string reply;
    std::array<char, 4096> chunk;
    pollfd readable{fd, POLLIN, 0};
    // Reads until the peer ends the stream or 10 s pass with nothing to read.
    while (::poll(&readable, 1, 10000) == 1) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count <= 0)
            break;
        reply.append(chunk.data(), static_cast<std::size_t>(count));
    }
    std::ofstream(replyFile, std::ios::binary) << reply;
}

TEST_F(HubApiOtherUser, ACallerHidingBehindAnotherProgramIsStillItsUser)
{
    // The real owner check against a group nobody is in, so uid 65534 must be refused.
    helper::hub::Hub *checked =
        startHub(besideTests("helper_fake_core"), fakeCoreDigest, helper::hub::callerFromConnectionOwner(noSuchGroup));
    const std::filesystem::path requestFile =
        writeFile("request.txt", "POST /stop HTTP/1.1\r\n" + helper::test::hostHeader(checked->port()) +
                                     "Content-Length: 0\r\nConnection: close\r\n\r\n");
    const std::filesystem::path replyFile = writeFile("reply.txt", "");
    // The reply file is opened to all so the target running as the other user can write it.
    std::filesystem::permissions(replyFile, std::filesystem::perms::all);
    // The request reaches the service while this very test binary, which an executable check would
    // trust, holds the connection: a copy the other user can reach, the build tree may lie out of its reach.
    ::setenv("HELPER_TEST_REPLY_FILE", replyFile.c_str(), 1);
    const std::filesystem::path target =
        helper::test::copyRunnableByAll(helper::test::currentExecutable(), workDirectory_);
    // helper_exec_trick gets the socket, the request file, the uid, the program to run and a
    // filter that runs only ExecTrickTarget in it.
    outputOf("\"" + utf8(besideTests("helper_exec_trick")) + "\" \"" + utf8(localSockets_[checked]) + "\" \"" +
             utf8(requestFile) + "\" " + nobody + " \"" + utf8(target) + "\" --gtest_filter=ExecTrickTarget.*");
    ::unsetenv("HELPER_TEST_REPLY_FILE");
    // The target wrote whatever came back on the connection it held; exactly one 403 must be
    // there.
    const auto replies = helper::test::parseReplies(fileText(replyFile));
    ASSERT_EQ(replies.size(), 1u) << fileText(replyFile);
    EXPECT_EQ(replies[0].status, 403);
    EXPECT_EQ(replies[0].body, notAllowed);
}

TEST_F(HubApiOtherUser, TheCoreRunsAsItsCallerWithOnlyTheNetworkCapabilities)
{
    // nobody's own group is the allowed one here.
    helper::hub::Hub *checked =
        startHub(besideTests("helper_fake_core"), fakeCoreDigest, helper::hub::callerFromConnectionOwner("nogroup"));
    // Mode 0600 and owned by root, so a core running as nobody cannot open it and reports Probe:
    // refused.
    const std::filesystem::path rootOnly = writeFile("root-only", "root's secret");
    std::filesystem::permissions(rootOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string body = "{\"path\":" + jsonString(utf8(besideTests("helper_fake_core"))) + ",\"arg\":\"" +
                             link_.portText() + "\",\"secret\":\"" + testSecret + "\"}";
    const RawReply started = requestAs(nobody, checked, "POST", "/start", body);
    ASSERT_EQ(started.status, 200);
    ASSERT_EQ(started.body, "");
    auto core = link_.accept();
    ASSERT_NE(core, nullptr);
    core->sendScript("identity " + utf8(rootOnly));

    std::string logs;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Polled as nobody, since only the core's own user may read its logs; stops once the probe
    // line appears or after 30 s.
    while (logs.find("Probe: ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        logs = requestAs(nobody, checked, "GET", "/logs").body;
    }
    // CAP_NET_BIND_SERVICE (10) and CAP_NET_ADMIN (12), nothing else, in every set that matters.
    for (const char *line : {"Uid:\t65534\t65534\t65534\t65534\n", "Gid:\t65534\t65534\t65534\t65534\n",
                             "Groups:\t65534 \n", "CapPrm:\t0000000000001400\n", "CapEff:\t0000000000001400\n",
                             "CapBnd:\t0000000000001400\n", "CapAmb:\t0000000000001400\n", "NoNewPrivs:\t1\n",
                             "Environment: PATH HOME USER LOGNAME TAMSK_LINK_SECRET \n", "Probe: refused\n"})
        EXPECT_NE(logs.find(line), std::string::npos) << line << " not in:\n" << logs;

    // Another allowed user, root here, neither reads its lines nor stops it; its own user does.
    EXPECT_EQ(get("/logs", {}, checked).body, notTheOwner);
    // The empty header string sends no Content-Type; root still gets the owner refusal on both
    // routes, and the core stays up.
    EXPECT_EQ(post("/stop", "", {}, checked).body, notTheOwner);
    EXPECT_FALSE(core->waitClosed(200ms));
    // The core's own user may stop it, and the link then closes.
    EXPECT_EQ(requestAs(nobody, checked, "POST", "/stop").status, 200);
    EXPECT_TRUE(core->waitClosed(20s));
}
#endif

} // namespace
