/*
 * Starts real upstream servers as child processes for tests and gives them scratch directories.
 * `findBinary` looks for an executable in a fixed list of system directories, and `TempDir` makes
 * a uniquely named directory that it deletes with all its contents on destruction.
 * `ExternalDaemon` forks the binary into its own process group, with output sent to a log file. It
 * then probes the ready port over loopback until a connect succeeds, the child exits or 10 s pass.
 * `stop` signals the whole group, and `restart` reuses the same command line and appends to the
 * same log.
 */
#include "support/external_daemon.h"

#include "net/io/asio_types.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace tamsk::net::fixtures {

namespace fs = std::filesystem;

std::optional<std::string> findBinary(const std::string &name)
{
    // The first directory in this order that holds an executable of that name wins, so /usr/bin
    // shadows /usr/local/bin; PATH is not consulted.
    for (const char *directory : {"/usr/bin", "/usr/sbin", "/bin", "/sbin", "/usr/local/bin"}) {
        auto path = fs::path(directory) / name;
        if (::access(path.c_str(), X_OK) == 0)
            return path.string();
    }
    return std::nullopt;
}

TempDir::TempDir(const std::string &prefix)
{
    std::random_device random;
    // The process id plus a random number keeps parallel test processes, and several fixtures in
    // one process, from sharing a directory, e.g. "tamsk-net-4711-2938475".
    path_ = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(path_);
}

TempDir::~TempDir()
{
    // Removal errors are swallowed so that the destructor cannot throw.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const std::string &name, const std::string &content) const
{
    auto file = path_ / name;
    // `name` may contain subdirectories such as "conf/rules.txt"; they are created first.
    fs::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

ExternalDaemon::ExternalDaemon(const std::string &binary, const std::vector<std::string> &arguments,
                               std::uint16_t readyPort, fs::path logFile)
    : commandLine_{binary}, readyPort_(readyPort), logFile_(std::move(logFile))
{
    commandLine_.insert(commandLine_.end(), arguments.begin(), arguments.end());
    start(O_TRUNC);
}

ExternalDaemon::~ExternalDaemon()
{
    stop();
}

void ExternalDaemon::restart()
{
    stop();
    start(O_APPEND);
}

void ExternalDaemon::start(int logMode)
{
    // Reset so that a restart that fails is not reported as ready from the previous run.
    ready_ = false;
    // Everything the child needs is prepared before fork(): after it, only async-signal-safe calls.
    std::vector<char *> raw;
    // `raw` points into the strings of `commandLine_`, so they must stay unchanged until execv.
    for (auto &arg : commandLine_)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    std::string logPath = logFile_.string();
    pid_ = ::fork();
    // Child: its own group lets kill(-pid) reach anything it forks, stdout and stderr go to the
    // log, stdin is /dev/null, and 127 is the exit code when execv fails.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | logMode, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    if (pid_ < 0)
        return;
    ::setpgid(pid_, pid_);
    asio::io_context io;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Probes every 20 ms. If 10 s pass without a connect, `pid_` stays set and `ready_` false, so
    // `stop` still reaps the child.
    while (std::chrono::steady_clock::now() < deadline) {
        tcp::socket probe(io);
        error_code ec;
        probe.connect(tcp::endpoint(asio::ip::address_v4::loopback(), readyPort_), ec);
        if (!ec) {
            ready_ = true;
            return;
        }
        int status = 0;
        // The child already exited (for example a bad configuration); it is reaped here and `pid_`
        // is cleared, so `stop` has nothing to do.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ExternalDaemon::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. After 3 s of polling, SIGKILL and a
    // blocking wait follow.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Children of a forking server may outlive their parent briefly.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
}

std::string ExternalDaemon::log() const
{
    std::ifstream in(logFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tamsk::net::fixtures
