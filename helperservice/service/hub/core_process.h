#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace helper::hub {

#ifdef _WIN32
using NativeHandle = void *;
#else
using NativeHandle = int;
#endif

// The core executable, opened once for both its digest and its start so that the file started is the
// file hashed: Linux executes the opened descriptor itself; Windows keeps a handle that lets others read
// the file but neither write nor delete it until the process has been created.
class ExecutableFile
{
public:
    static std::optional<ExecutableFile> open(const std::filesystem::path &path);

    ExecutableFile(ExecutableFile &&other) noexcept;
    ExecutableFile &operator=(ExecutableFile &&other) noexcept;
    ExecutableFile(const ExecutableFile &) = delete;
    ExecutableFile &operator=(const ExecutableFile &) = delete;
    ~ExecutableFile();

    // The SHA-256 of the whole file, read from its start in blocks of 4096 bytes, as 64 lowercase
    // hexadecimal digits; the empty text when a read fails.
    std::string sha256Hex();

    const std::filesystem::path &path() const
    {
        return filePath_;
    }
    NativeHandle handle() const
    {
        return native_;
    }

private:
    ExecutableFile(std::filesystem::path path, NativeHandle native);

    std::filesystem::path filePath_;
    NativeHandle native_;
};

struct CoreCommand
{
    std::string arg;        // the one command-line argument
    std::string linkSecret; // set as TAMSK_LINK_SECRET in the core's environment
    // The account of the caller (Caller::user). Linux runs the core as that user, with the network
    // capabilities alone; Windows keeps the service's account and confines the core to the user's
    // profile directory (TAMSK_HOME_ROOT).
    std::string user;
};

// A core started by the service. Destroying the record closes its handles; the process keeps running.
class CoreProcess
{
public:
    using LineSink = std::function<void(std::string_view)>;

    // Starts the opened executable with its argument, standard output and error on pipes of their own
    // and none of the service's other handles. Linux: as the command's user, in a clean environment (the
    // user's HOME, USER, LOGNAME, a standard PATH and the link secret), with CAP_NET_ADMIN and
    // CAP_NET_BIND_SERVICE as its only capabilities (ambient, so that they survive the exec) and no way
    // to gain others. Windows: the service's environment with the link secret and the caller's profile
    // directory as TAMSK_HOME_ROOT (no start without one). Each pipe is read line by line into `onLine`
    // by a detached thread of its own, output first.
    // On failure: the operating system's message followed by " (os error <code>)".
    static std::variant<CoreProcess, std::string> start(ExecutableFile &file, const CoreCommand &command,
                                                        const LineSink &onLine);

    CoreProcess(CoreProcess &&other) noexcept;
    CoreProcess &operator=(CoreProcess &&other) noexcept;
    CoreProcess(const CoreProcess &) = delete;
    CoreProcess &operator=(const CoreProcess &) = delete;
    ~CoreProcess();

    // Terminates the process and waits at most `bound` for it to end. A process that has already ended
    // counts as terminated; failures are ignored.
    void terminateAndWait(std::chrono::milliseconds bound);
    // Whether the process has not ended yet (it is not reaped here).
    bool isRunning() const;

    long processId() const;

private:
    struct Native;
    explicit CoreProcess(Native *native);

    Native *native_;
};

// The name under which the application's link secret reaches the core.
inline constexpr std::string_view linkSecretVariable = "TAMSK_LINK_SECRET";
// Windows: the caller's profile directory, which the core keeps its home directory and files inside.
inline constexpr std::string_view homeRootVariable = "TAMSK_HOME_ROOT";

} // namespace helper::hub
