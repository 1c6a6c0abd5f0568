#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsk::testing {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A scratch directory removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const
    {
        return path_;
    }

private:
    std::filesystem::path path_;
};

std::filesystem::path profilePath(std::string_view name); // a sample profile under tests/profiles
void writeFile(const std::filesystem::path &path, std::string_view content);
std::string readFile(const std::filesystem::path &path);
bool contains(std::string_view text, std::string_view part);

// Plays the application's side of the link: listens on a loopback port, starts the real TamskCore
// with that port and waits for it to connect.
class CoreProcess
{
public:
    struct Options
    {
        std::optional<std::string> secret = "per-start-secret-7f3a";
        std::optional<std::string> homeRoot; // TAMSK_HOME_ROOT: where the home directory must lie
    };

    CoreProcess();
    explicit CoreProcess(Options options);
    ~CoreProcess();
    CoreProcess(const CoreProcess &) = delete;
    CoreProcess &operator=(const CoreProcess &) = delete;

    // The first line the core sent, when it was an auth line.
    const std::optional<Json> &authLine() const
    {
        return authLine_;
    }

    // Sends a request and waits for the reply with its id; events that arrive meanwhile are kept.
    Json request(std::string_view method, const Json &data = nullptr, std::chrono::milliseconds timeout = 30s);
    // A text reply's data (for the methods that answer with a text).
    std::string textRequest(std::string_view method, const Json &data = nullptr,
                            std::chrono::milliseconds timeout = 30s);
    // initKelvo with the fixture's home directory.
    void init();

    void sendRaw(std::string_view bytes);
    // The next message from the core, or nothing when none arrives in time or the link closed.
    std::optional<Json> nextMessage(std::chrono::milliseconds timeout);
    // The first event of that type (kept or still to come).
    std::optional<Json> waitEvent(std::string_view type, std::chrono::milliseconds timeout = 30s);
    std::vector<Json> takeEvents();

    // Waits until the core has nothing to do: every thread of it asleep, and no processor time spent between two
    // such looks a moment apart (a thread that waits for a processor counts as running). False when it still works
    // after `timeout`.
    bool waitUntilIdle(std::chrono::milliseconds timeout = 30s) const;
    // Waits for the core to exit; its exit code, or nothing when it still runs after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 30s);
    // Whether the core closed its end of the link within `timeout`.
    bool linkClosedByCore(std::chrono::milliseconds timeout = 30s);
    void closeLink();

    const std::filesystem::path &home() const
    {
        return home_.path();
    }
    int pid() const
    {
        return pid_;
    }
    std::string standardError() const;

private:
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    TempDir home_;
    TempDir scratch_;
    int listener_ = -1;
    int link_ = -1;
    int pid_ = -1;
    int pidFd_ = -1;
    std::optional<int> exitCode_;
    std::string buffer_;
    bool linkEnded_ = false;
    std::optional<Json> authLine_;
    std::vector<Json> events_;
    std::vector<Json> pendingReplies_;
    unsigned nextId_ = 0;
};

} // namespace tamsk::testing
