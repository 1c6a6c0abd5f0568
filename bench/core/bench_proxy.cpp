// A standalone data plane for benchmarks: the mixed port on 127.0.0.1 with every connection DIRECT.
//   tamsk_bench_proxy <port> [worker-threads]
// Runs until SIGTERM or SIGINT.

#include "direct_configuration.h"
#include "net/engine.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <port> [worker-threads]\n", argv[0]);
        return 2;
    }
    // Blocked before any thread starts, so that every thread inherits the mask and sigwait() gets the signal.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::size_t threads = argc > 2 ? std::stoul(argv[2]) : 0;
    tamsk::net::Engine engine({}, threads);
    auto configuration = directConfiguration();
    configuration.settings.ports.mixedPort = static_cast<std::uint16_t>(std::stoul(argv[1]));
    configuration.settings.logLevel = tamsk::config::LogLevel::Silent;
    if (auto applied = engine.apply(configuration); !applied) {
        std::fprintf(stderr, "configuration: %s\n", applied.fault().c_str());
        return 1;
    }
    if (auto started = engine.startListener(); !started) {
        std::fprintf(stderr, "listen: %s\n", started.fault().c_str());
        return 1;
    }
    std::printf("ready %u\n", engine.mixedPort());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
