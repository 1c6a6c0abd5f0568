#include "core_process.h"

#include "core_output_pump.h"
#include "sha256.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace helper::hub {

namespace {

constexpr unsigned closeRangeCloexec = 1U << 2; // CLOSE_RANGE_CLOEXEC of <linux/close_range.h>

// strerror_r has the XSI or the GNU signature depending on the C library: one of these two overloads serves it.
[[maybe_unused]] const char *pickErrorText(int result, const char *buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char *pickErrorText(const char *result, const char *)
{
    return result;
}

std::string osErrorText(int code)
{
    std::array<char, 256> buffer{};
    const char *text = pickErrorText(strerror_r(code, buffer.data(), buffer.size()), buffer.data());
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

std::ptrdiff_t readRetrying(int fd, void *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(fd, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

// What the core runs as: the caller's account, looked up before the fork.
struct CoreAccount
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string name;
    std::string home;
};

std::variant<CoreAccount, std::string> lookUpAccount(const std::string &user)
{
    uid_t uid = 0;
    const auto [end, parseError] = std::from_chars(user.data(), user.data() + user.size(), uid);
    if (user.empty() || parseError != std::errc() || end != user.data() + user.size())
        return "the caller's account (" + user + ") is not a user id";
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return "the caller's account (uid " + user + ") has no entry in the user database";
    CoreAccount account{uid, entry.pw_gid, {}, entry.pw_name, entry.pw_dir};
    int count = 64;
    account.groups.resize(static_cast<std::size_t>(count));
    while (::getgrouplist(account.name.c_str(), account.gid, account.groups.data(), &count) < 0 &&
           count > static_cast<int>(account.groups.size()))
        account.groups.resize(static_cast<std::size_t>(count));
    account.groups.resize(static_cast<std::size_t>(std::min(count, static_cast<int>(account.groups.size()))));
    return account;
}

// A clean environment: nothing of the service's reaches a core that runs for a user.
std::vector<std::string> coreEnvironment(const CoreAccount &account, const std::string &linkSecret)
{
    return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + account.home, "USER=" + account.name,
            "LOGNAME=" + account.name, std::string(linkSecretVariable) + "=" + linkSecret};
}

// The only capabilities the core keeps: TUN devices and routes, and ports below 1024 (a DNS listener on 53).
constexpr std::array<int, 2> coreCapabilities{CAP_NET_ADMIN, CAP_NET_BIND_SERVICE};

// Child side, before exec: becomes the account with the core's capabilities as its ambient set, drops
// every other capability from the bounding set and forbids gaining privileges through later execs.
// Only async-signal-safe calls; returns the errno of the first failure, 0 on success.
int becomeAccount(const CoreAccount &account)
{
    if (::setgroups(account.groups.size(), account.groups.data()) != 0 ||
        ::setresgid(account.gid, account.gid, account.gid) != 0 || ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        return errno;
    for (int capability = 0; capability <= 63; ++capability) {
        if (std::find(coreCapabilities.begin(), coreCapabilities.end(), capability) != coreCapabilities.end())
            continue;
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
            if (errno == EINVAL)
                break; // past the last capability this kernel knows
            return errno;
        }
    }
    if (::setresuid(account.uid, account.uid, account.uid) != 0)
        return errno;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> sets{};
    for (const int capability : coreCapabilities) {
        const auto bit = static_cast<std::uint32_t>(1U << (capability % 32));
        sets[static_cast<std::size_t>(capability / 32)].effective |= bit;
        sets[static_cast<std::size_t>(capability / 32)].permitted |= bit;
        sets[static_cast<std::size_t>(capability / 32)].inheritable |= bit;
    }
    if (::syscall(SYS_capset, &header, sets.data()) != 0 ||
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return errno;
    for (const int capability : coreCapabilities) {
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0)
            return errno;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    if (::chdir(account.home.c_str()) != 0 && ::chdir("/") != 0)
        return errno;
    return 0;
}

// Child side of the start, between fork and exec: only async-signal-safe calls.
[[noreturn]] void reportChildFailure(int statusPipe, int error)
{
    [[maybe_unused]] const ssize_t written = ::write(statusPipe, &error, sizeof error);
    ::_exit(127);
}

void markCloseOnExecFrom(int first, int descriptorLimit)
{
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, closeRangeCloexec) == 0)
        return;
    for (int fd = first; fd < descriptorLimit; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void execInChild(int executable, char *const argv[], char *const envp[], const CoreAccount &account,
                              int outWrite, int errWrite, int statusWrite, int descriptorLimit)
{
    // Duplicates above 2 first, so that pipe ends that happen to be 1 or 2 are not overwritten.
    const int out = ::fcntl(outWrite, F_DUPFD_CLOEXEC, 3);
    const int err = ::fcntl(errWrite, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
        reportChildFailure(statusWrite, errno);
    // The core keeps standard input and its two pipes, nothing else of the service (sockets included).
    markCloseOnExecFrom(3, descriptorLimit);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A pipe whose reader has stopped (a line that is not UTF-8) gives the core write errors, as on
    // Windows, instead of ending it: the ignored disposition survives exec.
    ::signal(SIGPIPE, SIG_IGN);
    if (const int error = becomeAccount(account); error != 0)
        reportChildFailure(statusWrite, error);
    ::fexecve(executable, argv, envp);
    reportChildFailure(statusWrite, errno);
}

void startReader(int fd, const CoreProcess::LineSink &onLine)
{
    try {
        std::thread([fd, onLine] {
            pumpCoreOutput([fd](char *buffer, std::size_t size) { return readRetrying(fd, buffer, size); }, onLine);
            ::close(fd);
        }).detach();
    } catch (...) {
        std::abort(); // a reader thread that cannot be created is an internal fault
    }
}

} // namespace

std::optional<ExecutableFile> ExecutableFile::open(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return ExecutableFile(path, fd);
}

ExecutableFile::ExecutableFile(std::filesystem::path path, NativeHandle native)
    : filePath_(std::move(path)), native_(native)
{
}

ExecutableFile::ExecutableFile(ExecutableFile &&other) noexcept
    : filePath_(std::move(other.filePath_)), native_(std::exchange(other.native_, -1))
{
}

ExecutableFile &ExecutableFile::operator=(ExecutableFile &&other) noexcept
{
    if (this != &other) {
        closeDescriptor(native_);
        filePath_ = std::move(other.filePath_);
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

ExecutableFile::~ExecutableFile()
{
    closeDescriptor(native_);
}

std::string ExecutableFile::sha256Hex()
{
    if (::lseek(native_, 0, SEEK_SET) != 0)
        return {};
    Sha256 sha;
    std::array<char, 4096> block;
    for (;;) {
        const std::ptrdiff_t count = readRetrying(native_, block.data(), block.size());
        if (count < 0)
            return {};
        if (count == 0)
            return toLowerHex(sha.finish());
        sha.update(block.data(), static_cast<std::size_t>(count));
    }
}

struct CoreProcess::Native
{
    pid_t pid = -1;
    int pidfd = -1; // -1 on kernels without pidfd_open
};

CoreProcess::~CoreProcess()
{
    if (native_ == nullptr)
        return;
    closeDescriptor(native_->pidfd);
    delete native_;
    native_ = nullptr;
}

long CoreProcess::processId() const
{
    return native_ == nullptr ? -1 : native_->pid;
}

std::variant<CoreProcess, std::string> CoreProcess::start(ExecutableFile &file, const CoreCommand &command,
                                                          const LineSink &onLine)
{
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], statusPipe[0], statusPipe[1]})
            closeDescriptor(fd);
    };
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        closeAll();
        return osErrorText(error);
    }

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls are made.
    std::variant<CoreAccount, std::string> lookedUp = lookUpAccount(command.user);
    if (const auto *error = std::get_if<std::string>(&lookedUp)) {
        closeAll();
        return *error;
    }
    const CoreAccount &account = std::get<CoreAccount>(lookedUp);
    std::string program = file.path().string();
    std::string argument = command.arg;
    std::vector<char *> argv{program.data(), argument.data(), nullptr};
    std::vector<std::string> variables = coreEnvironment(account, command.linkSecret);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    rlimit limit{};
    const int descriptorLimit =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) : 65536;

    const pid_t pid = ::fork();
    if (pid == 0)
        execInChild(file.handle(), argv.data(), envp.data(), account, outPipe[1], errPipe[1], statusPipe[1],
                    descriptorLimit);
    const int forkError = errno;
    for (int *end : {&outPipe[1], &errPipe[1], &statusPipe[1]}) {
        closeDescriptor(*end);
        *end = -1;
    }
    if (pid < 0) {
        closeAll();
        return osErrorText(forkError);
    }

    int childError = 0;
    const std::ptrdiff_t reported = readRetrying(statusPipe[0], &childError, sizeof childError);
    if (reported == static_cast<std::ptrdiff_t>(sizeof childError)) {
        ::waitpid(pid, nullptr, 0);
        closeAll();
        return osErrorText(childError);
    }
    closeDescriptor(statusPipe[0]);

    auto *native = new Native{pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
    startReader(outPipe[0], onLine);
    startReader(errPipe[0], onLine);
    return CoreProcess(native);
}

bool CoreProcess::isRunning() const
{
    if (native_ == nullptr || native_->pid <= 0)
        return false;
    siginfo_t ended{};
    return ::waitid(P_PID, static_cast<id_t>(native_->pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == 0;
}

void CoreProcess::terminateAndWait(std::chrono::milliseconds bound)
{
    if (native_ == nullptr || native_->pid <= 0)
        return;
    // The process is ours and not yet reaped, so its id cannot have been reused.
    if (native_->pidfd < 0 || ::syscall(SYS_pidfd_send_signal, native_->pidfd, SIGKILL, nullptr, 0) != 0)
        ::kill(native_->pid, SIGKILL);

    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const pid_t reaped = ::waitpid(native_->pid, nullptr, WNOHANG);
        if (reaped == native_->pid || (reaped < 0 && errno != EINTR)) {
            native_->pid = -1;
            return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return; // bounded: a core stuck in the kernel is left behind
        if (native_->pidfd >= 0) {
            pollfd ready{native_->pidfd, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

} // namespace helper::hub
