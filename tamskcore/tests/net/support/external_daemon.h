#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamsk::net::fixtures {

// The path of a system binary (tinyproxy, microsocks, danted, ss-server, curl, ...), nullopt when absent.
std::optional<std::string> findBinary(const std::string &name);

// A fresh directory under the system temporary directory, removed by the destructor.
class TempDir
{
public:
    explicit TempDir(const std::string &prefix = "tamsk-net");
    ~TempDir();
    const std::filesystem::path &path() const
    {
        return path_;
    }
    // Writes a file in the directory and returns its path.
    std::filesystem::path write(const std::string &name, const std::string &content) const;

private:
    std::filesystem::path path_;
};

// A real upstream server started from its binary with a configuration of the test (never its system
// service). It runs in a process group of its own, so that stopping it also stops the children it forks.
class ExternalDaemon
{
public:
    // Starts `binary` with `arguments`, sending its output to `logFile`, and waits (up to 10 s) until
    // 127.0.0.1:`readyPort` accepts connections.
    ExternalDaemon(const std::string &binary, const std::vector<std::string> &arguments, std::uint16_t readyPort,
                   std::filesystem::path logFile);
    ~ExternalDaemon();
    ExternalDaemon(const ExternalDaemon &) = delete;
    ExternalDaemon &operator=(const ExternalDaemon &) = delete;

    bool ready() const
    {
        return ready_;
    }
    std::string log() const;
    // Stops the server, whether or not it still runs, and starts it again with the same command line, its
    // output added to the same log.
    void restart();

private:
    void start(int logMode);
    void stop();

    std::vector<std::string> commandLine_;
    std::uint16_t readyPort_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::filesystem::path logFile_;
};

} // namespace tamsk::net::fixtures
