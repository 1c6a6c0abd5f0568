// The core loading large profiles against the least a YAML reader does: libyaml scanning the same text into events
// (no values built), in the same run. Two profiles, written as the core's "config.yaml":
//   - 20,000 ss proxies in two groups (about 2.3 MB);
//   - the same with 100,000 rules (about 6.7 MB).
// For each, the medians of interleaved rounds: the libyaml scan, the core's YAML reader alone (in this process),
// the real TamskCore's getConfig over its link (request to the reply's last byte), and the whole load as the
// application does it (getConfig, validateConfig, setupConfig). Each round changes the file, so no round is
// answered from the core's cache of recent parses. Beside each time, the CPU time it took (this thread's for
// the scan, the core's threads' for its requests), which other work on the machine changes far less.
//
//   build/bin/tamsk_bench_profile_load [rounds] [TamskCore]   (default 5 rounds; the TamskCore beside it)

#include "../support/process_cpu.h"
#include "common/json.h"
#include "config/yaml_json.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using tamsk::Json;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "tamsk_bench_profile_load: %s\n", what.c_str());
    std::exit(1);
}

// The profile of the control-plane benchmark (bench/core/control_scale.py): every proxy a flow mapping on one line.
std::string profileText(int proxies, int rules)
{
    std::string text = "mixed-port: 0\nmode: rule\nlog-level: warning\nproxies:\n";
    for (int i = 0; i < proxies; ++i)
        text += "  - {name: node-" + std::to_string(i) +
                ", type: ss, server: 127.0.0.1, port: " + std::to_string(1024 + i % 60000) +
                ", cipher: aes-128-gcm, password: secret-" + std::to_string(i) + ", udp: true}\n";
    text += "proxy-groups:\n"
            "  - {name: Proxy, type: select, proxies: [DIRECT, Auto], include-all-proxies: true}\n"
            "  - {name: Auto, type: url-test, url: 'http://127.0.0.1:9/', interval: 0, include-all-proxies: true}\n"
            "rules:\n";
    const int domains = (rules - 1) / 2;
    for (int i = 0; i < domains; ++i)
        text += "  - DOMAIN-SUFFIX,site-" + std::to_string(i) + ".example,Proxy\n";
    for (int i = 0; i < rules - 1 - domains; ++i)
        text += "  - IP-CIDR,10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + "/32,Auto,no-resolve\n";
    return text + "  - MATCH,Proxy\n";
}

struct Took
{
    double ms;
    double cpuMs;
};

// libyaml's parser over the text, every event taken and dropped: the yardstick.
Took libyamlScan(const std::string &text)
{
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    for (bool end = false; !end;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event))
            fail("libyaml refused the profile");
        end = event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return {msSince(start), threadCpuMs() - cpuStart};
}

// The application's side of the link to a real TamskCore (no link secret, as a core started by hand).
class CoreLink
{
public:
    explicit CoreLink(const std::string &binary)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            fail("no loopback port for the link");
        std::vector<char *> environment;
        for (char **entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("TAMSK_LINK_SECRET="))
                environment.push_back(*entry);
        environment.push_back(nullptr);
        std::string port = std::to_string(ntohs(address.sin_port));
        char *argv[] = {const_cast<char *>(binary.c_str()), port.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            fail("cannot start " + binary);
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 20000) != 1 || (link_ = ::accept(listener_, nullptr, nullptr)) < 0)
            fail("the core did not connect");
    }
    ~CoreLink()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(link_);
        ::close(listener_);
    }
    CoreLink(const CoreLink &) = delete;
    CoreLink &operator=(const CoreLink &) = delete;

    double cpuMs() const
    {
        return processCpuMs(pid_);
    }

    // Sends a request and waits for the last byte of its reply; the reply's data when it is short, else null.
    Json request(const std::string &method, const Json &data)
    {
        const std::string id = method + '#' + std::to_string(++nextId_);
        const std::string line = Json{{"method", method}, {"data", data}, {"id", id}}.dump() + '\n';
        for (std::size_t sent = 0; sent < line.size();) {
            const auto n = ::send(link_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                fail("the link closed");
            sent += static_cast<std::size_t>(n);
        }
        const std::string idField = "\"id\":\"" + id + "\"";
        for (;;) {
            const std::string reply = readLine();
            const auto tail = std::string_view(reply).substr(reply.size() > 512 ? reply.size() - 512 : 0);
            if (reply.starts_with("{\"method\":\"message\"") || tail.find(idField) == std::string_view::npos)
                continue;
            if (tail.find("\"code\":0}") == std::string_view::npos)
                fail(method + " failed: " + reply.substr(0, 300));
            return reply.size() < 65536 ? Json::parse(reply).value("data", Json()) : Json();
        }
    }

private:
    std::string readLine()
    {
        for (std::size_t searched = 0;;) {
            if (const auto end = buffer_.find('\n', searched); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            searched = buffer_.size();
            char chunk[1 << 16];
            const auto n = ::recv(link_, chunk, sizeof chunk, 0);
            if (n <= 0)
                fail("the core closed the link");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int listener_ = -1;
    int link_ = -1;
    pid_t pid_ = -1;
    std::string buffer_;
    unsigned nextId_ = 0;
};

struct Profile
{
    std::string label;
    std::string text;
    std::vector<double> scan, reader, getConfig, validate, setup, load;
    std::vector<double> scanCpu, getConfigCpu, loadCpu;
};

void writeFile(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        fail("cannot write " + path.string());
}

void measureRound(CoreLink &core, const std::filesystem::path &home, Profile &profile, int round)
{
    const Took scan = libyamlScan(profile.text);
    profile.scan.push_back(scan.ms);
    profile.scanCpu.push_back(scan.cpuMs);

    auto start = Clock::now();
    (void)tamsk::config::yamlToJson(profile.text);
    profile.reader.push_back(msSince(start));

    const auto path = home / "config.yaml";
    writeFile(path, profile.text + "# round " + std::to_string(round) + "\n");
    // The core gives a load's heap back once loads have paused for a second; a user's loads are further apart
    // than that, so each load here starts, as theirs do, from a heap handed back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    start = Clock::now();
    const double cpuStart = core.cpuMs();
    core.request("getConfig", path.string());
    profile.getConfig.push_back(msSince(start));
    profile.getConfigCpu.push_back(core.cpuMs() - cpuStart);
    auto step = Clock::now();
    const Json faults = core.request("validateConfig", path.string());
    profile.validate.push_back(msSince(step));
    step = Clock::now();
    const Json setup = core.request("setupConfig", Json{{"selected-map", Json::object()}}.dump());
    profile.setup.push_back(msSince(step));
    profile.load.push_back(msSince(start));
    profile.loadCpu.push_back(core.cpuMs() - cpuStart);
    if (faults != "" || setup != "")
        fail("the core refused the profile: " + faults.dump() + " " + setup.dump());
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string binary =
        argc > 2 ? argv[2] : (std::filesystem::absolute(argv[0]).parent_path() / "TamskCore").string();

    const auto home = std::filesystem::temp_directory_path() / ("tamsk-bench-profile-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    std::vector<Profile> profiles;
    profiles.push_back({"20,000 proxies", profileText(20000, 1), {}, {}, {}, {}, {}, {}, {}, {}, {}});
    profiles.push_back(
        {"20,000 proxies, 100,000 rules", profileText(20000, 100000), {}, {}, {}, {}, {}, {}, {}, {}, {}});
    {
        CoreLink core(binary);
        core.request("initKelvo", Json{{"home-dir", home.string()}, {"version", 1}}.dump());
        for (auto &profile : profiles) // warms the core's allocator and this process's caches
            measureRound(core, home, profile, -1);
        for (auto &profile : profiles)
            profile = Profile{profile.label, profile.text, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        for (int round = 0; round < rounds; ++round)
            for (auto &profile : profiles)
                measureRound(core, home, profile, round);
    }
    std::filesystem::remove_all(home);

    std::printf("Profile loading, %s; medians of %d interleaved rounds\n", binary.c_str(), rounds);
    std::printf("%-32s%9s%12s%12s%12s%14s%12s\n", "profile", "MB", "libyaml ms", "reader ms", "getConfig",
                "getConfig /", "whole load");
    std::printf("%-32s%9s%12s%12s%12s%14s%12s\n", "", "", "(scan)", "(in here)", "ms", "libyaml scan", "ms");
    for (const auto &p : profiles)
        std::printf("%-32s%9.1f%12.1f%12.1f%12.1f%14.2f%12.1f\n", p.label.c_str(), double(p.text.size()) / 1e6,
                    median(p.scan), median(p.reader), median(p.getConfig), median(p.getConfig) / median(p.scan),
                    median(p.load));
    std::printf("CPU time (ms):\n");
    for (const auto &p : profiles)
        std::printf("%-32s%9s%12.1f%12s%12.1f%14.2f%12.1f\n", p.label.c_str(), "", median(p.scanCpu), "",
                    median(p.getConfigCpu), median(p.getConfigCpu) / median(p.scanCpu), median(p.loadCpu));
    for (const auto &p : profiles)
        std::printf("%s: validateConfig %.1f ms, setupConfig %.1f ms\n", p.label.c_str(), median(p.validate),
                    median(p.setup));
    std::printf("targets: getConfig / libyaml scan <= 4; whole load of 20,000 proxies and 100,000 rules <= 1000 ms\n");
    return 0;
}
