/*
 * Runs the real TamskCore as a child process and plays the application's end of its link, which
 * carries one JSON message per line over a loopback TCP socket. The constructor listens on a
 * kernel-chosen port, spawns the core with that port as its argument and its stderr sent to a
 * scratch file, then accepts the core's connection. Incoming messages are sorted into replies,
 * kept in pendingReplies_, and events, kept in events_, so request and waitEvent can each take
 * their own message in any order without losing the other kind. Other helpers watch the child's
 * threads through /proc and its exit through a pidfd, and the destructor kills and reaps a child
 * that is still running.
 */
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace tamsk::testing {
namespace {

// Clamped at zero so poll gets 0, which returns at once, instead of a negative count, which poll
// takes as waiting forever.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A TamskCore found in BUILD_BIN_DIR wins; otherwise the path built in as TAMSKCORE_EXECUTABLE is
// used.
std::string coreExecutable()
{
    if (const char *dir = std::getenv("BUILD_BIN_DIR"))
        if (std::filesystem::exists(std::filesystem::path(dir) / "TamskCore"))
            return (std::filesystem::path(dir) / "TamskCore").string();
    return TAMSKCORE_EXECUTABLE;
}

} // namespace

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the six X's in place, which is
    // why the pattern is a mutable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tamskcore-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path profilePath(std::string_view name)
{
    // TAMSKCORE_PROFILES overrides the directory; otherwise "profiles" is relative to the working
    // directory.
    const char *dir = std::getenv("TAMSKCORE_PROFILES");
    return std::filesystem::path(dir ? dir : "profiles") / std::string(name);
}

void writeFile(const std::filesystem::path &path, std::string_view content)
{
    // Missing parent directories are created first; a failed write is not reported.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

CoreProcess::CoreProcess() : CoreProcess(Options{}) {}

CoreProcess::CoreProcess(Options options)
{
    // Binding to port 0 lets the kernel pick a free loopback port, read back with getsockname and
    // passed to the core as its only argument.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    // The test's own environment is copied without any TAMSK_LINK_SECRET, so the core sees a
    // secret only when the options carry one (Options{} carries a default one); TAMSK_HOME_ROOT is
    // added only when given.
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("TAMSK_LINK_SECRET="))
            environment.emplace_back(*entry);
    if (options.secret)
        environment.push_back("TAMSK_LINK_SECRET=" + *options.secret);
    if (options.homeRoot)
        environment.push_back("TAMSK_HOME_ROOT=" + *options.homeRoot);
    // envp points into the strings of `environment`, which must stay alive and unchanged until
    // posix_spawn has run.
    std::vector<char *> envp;
    for (auto &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const auto executable = coreExecutable();
    const auto errorFile = (scratch_.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the child opens stderr.txt in the scratch directory, truncated, so
    // standardError can show what the core wrote.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string arg0 = executable;
    std::string arg1 = port;
    char *argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(spawned));
    pid_ = pid;
    // The pidfd turns readable when the child exits, which lets waitExit wait with a timeout.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));

    // The core gets 30 s to dial back; on timeout the error carries its stderr.
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 30000) != 1)
        throw std::runtime_error("TamskCore did not connect within 30 s: " + standardError());
    link_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // With a secret, the first message is expected to be the auth line and is stored apart; any
    // other first message is kept among the replies, and none at all leaves both untouched.
    if (options.secret) {
        const auto first = nextMessage(30s);
        if (first && first->value("method", "") == "auth")
            authLine_ = *first;
        else if (first)
            pendingReplies_.push_back(*first);
    }
}

// A child not yet reaped by waitExit is killed and reaped here so it outlives no test; the temp
// directories go afterwards, as members.
CoreProcess::~CoreProcess()
{
    if (link_ >= 0)
        ::close(link_);
    if (listener_ >= 0)
        ::close(listener_);
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (pidFd_ >= 0)
        ::close(pidFd_);
}

// Loops because send may take only part of the bytes; MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would kill the test process.
void CoreProcess::sendRaw(std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto sent = ::send(link_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("cannot send to TamskCore");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// A whole line already in buffer_ is returned before anything else, even after the link ended, so
// received lines are never lost; bytes after the last newline wait for the next call. Once recv
// reports the end or an error, linkEnded_ stays set and later calls return nothing without
// polling.
std::optional<std::string> CoreProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            auto line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (linkEnded_)
            return std::nullopt;
        pollfd waiting{link_, POLLIN, 0};
        if (::poll(&waiting, 1, remainingMs(deadline)) != 1)
            return std::nullopt;
        char chunk[65536];
        const auto received = ::recv(link_, chunk, sizeof chunk, 0);
        if (received <= 0) {
            linkEnded_ = true;
            // Loops back to the buffer check and then to the linkEnded_ return.
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(received));
    }
}

std::optional<Json> CoreProcess::nextMessage(std::chrono::milliseconds timeout)
{
    const auto line = readLine(timeout);
    if (!line)
        return std::nullopt;
    // Json::parse throws on a line that is not JSON.
    return Json::parse(*line);
}

Json CoreProcess::request(std::string_view method, const Json &data, std::chrono::milliseconds timeout)
{
    // The counter makes each id unique within this process, e.g. the third request to getTraffic
    // gets "getTraffic#3".
    const std::string id = std::string(method) + "#" + std::to_string(++nextId_);
    Json message = Json::object();
    message["method"] = method;
    message["data"] = data;
    message["id"] = id;
    sendRaw(message.dump() + "\n");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A reply that arrived while an earlier call or waitEvent was waiting is looked up first.
        for (auto it = pendingReplies_.begin(); it != pendingReplies_.end(); ++it)
            if (it->value("id", "") == id) {
                auto reply = *it;
                pendingReplies_.erase(it);
                return reply;
            }
        // Every wait is measured against the one deadline, so messages that are not the reply do
        // not stretch the timeout.
        auto next = nextMessage(std::chrono::milliseconds(remainingMs(deadline)));
        if (!next)
            throw std::runtime_error("no reply to " + std::string(method) + "; core stderr: " + standardError());
        // value("id", "x") yields "x" when there is no id, so only an explicitly empty id marks an
        // event; a message with no id is kept as a reply.
        if (next->value("id", "x").empty())
            events_.push_back(*next);
        else
            pendingReplies_.push_back(*next);
    }
}

std::string CoreProcess::textRequest(std::string_view method, const Json &data, std::chrono::milliseconds timeout)
{
    const auto reply = request(method, data, timeout);
    // A code other than 0, or none (read as -2), is recorded as a test failure, but the data is
    // still returned; data that is not a string comes back as its JSON text.
    EXPECT_EQ(reply.value("code", -2), 0) << reply.dump();
    return reply["data"].is_string() ? reply["data"].get<std::string>() : reply["data"].dump();
}

void CoreProcess::init()
{
    // The settings go as JSON text inside the data, not as an object; the core must answer with
    // data true.
    const auto reply = request("initKelvo", Json{{"home-dir", home().string()}, {"version", 10}}.dump());
    ASSERT_EQ(reply["data"], true) << reply.dump();
}

// Kept events are searched oldest first before reading more; replies arriving meanwhile are kept
// for request.
std::optional<Json> CoreProcess::waitEvent(std::string_view type, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto it = events_.begin(); it != events_.end(); ++it)
            if ((*it)["data"].value("type", "") == type) {
                auto event = *it;
                events_.erase(it);
                return event;
            }
        auto next = nextMessage(std::chrono::milliseconds(remainingMs(deadline)));
        if (!next)
            return std::nullopt;
        if (next->value("id", "x").empty())
            events_.push_back(*next);
        else
            pendingReplies_.push_back(*next);
    }
}

// Hands over every kept event and leaves the list empty.
std::vector<Json> CoreProcess::takeEvents()
{
    return std::exchange(events_, {});
}

namespace {

// The threads of process `pid`: whether all are asleep, and the processor time they spent, in clock ticks.
struct ThreadsLook
{
    bool allAsleep = true;
    unsigned long long ticks = 0;
};

// The thread name in stat sits in parentheses and may hold spaces or ')', so fields are read after
// the last ')'. An unreadable task directory, e.g. after the process is gone, yields no threads:
// asleep, with zero ticks.
ThreadsLook lookAtThreads(int pid)
{
    ThreadsLook look;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        // The fields after the name: state, then the 11th and 12th after it are user and system time.
        const auto stat = readFile(task.path() / "stat");
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(nameEnd + 2));
        std::string state;
        fields >> state;
        std::string skipped;
        // The ten fields between the state and the user time are skipped.
        for (int i = 0; i < 10; ++i)
            fields >> skipped;
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        // Only "S" counts as asleep; R, D or any other state makes the whole look busy.
        look.allAsleep = look.allAsleep && state == "S";
        look.ticks += user + system;
    }
    return look;
}

} // namespace

bool CoreProcess::waitUntilIdle(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<unsigned long long> asleepWith;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto look = lookAtThreads(pid_);
        // Idle takes two looks 50 ms apart, both all asleep with equal tick totals: 120 then 120
        // returns true, 120 then 121 starts over comparing with 121, and a busy look clears the
        // comparison.
        if (look.allAsleep && asleepWith == look.ticks)
            return true;
        asleepWith = look.allAsleep ? std::optional(look.ticks) : std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::optional<int> CoreProcess::waitExit(std::chrono::milliseconds timeout)
{
    if (exitCode_)
        return exitCode_;
    pollfd waiting{pidFd_, POLLIN, 0};
    // The cached code is returned first because a child can be reaped only once.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
        return std::nullopt;
    // A child killed by a signal reports 128 plus its number, e.g. SIGKILL gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
}

bool CoreProcess::linkClosedByCore(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Messages that come before the close are kept by kind, not dropped; false means the timeout
    // passed with the link still open.
    while (!linkEnded_) {
        auto line = readLine(std::chrono::milliseconds(remainingMs(deadline)));
        if (line) {
            auto message = Json::parse(*line);
            (message.value("id", "x").empty() ? events_ : pendingReplies_).push_back(message);
            continue;
        }
        if (!linkEnded_)
            return false;
    }
    return true;
}

// After this the destructor skips the link, its descriptor being -1.
void CoreProcess::closeLink()
{
    ::close(link_);
    link_ = -1;
}

std::string CoreProcess::standardError() const
{
    // Read afresh on every call, so it shows all the core has written so far.
    return readFile(scratch_.path() / "stderr.txt");
}

} // namespace tamsk::testing
