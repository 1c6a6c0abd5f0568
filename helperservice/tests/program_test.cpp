// The Linux service program as systemd runs it: build/bin/TamskHelperService in the foreground.
#include "core_digest.h"
#include "support/raw_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr std::uint16_t servicePort = 47890;

std::filesystem::path binDirectory()
{
    const char *directory = std::getenv("BUILD_BIN_DIR");
    return directory != nullptr ? directory : "";
}

// The program's local socket, in a directory of this run that the program makes itself.
std::filesystem::path localSocket()
{
    return std::filesystem::temp_directory_path() / ("helper-program-test-" + std::to_string(::getpid())) /
           "helper.sock";
}

// Starts the program with its standard error in `errorFile`, with the soft descriptor limit that systemd
// gives a service (1024).
pid_t launch(const std::filesystem::path &errorFile)
{
    const std::string program = (binDirectory() / "TamskHelperService").string();
    ::setenv("TAMSK_HELPER_SOCKET", localSocket().c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool portAccepts()
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), servicePort}, error);
    return !error;
}

// The port lies in the range the system hands out to outgoing connections, so a connection of an earlier
// test may still hold it, for up to a minute after it closed (TIME_WAIT). Waits until the program could bind it.
bool waitUntilPortFree()
{
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    for (;;) {
        boost::asio::io_context context;
        boost::asio::ip::tcp::acceptor probe(context);
        boost::system::error_code error;
        probe.open(boost::asio::ip::tcp::v4(), error);
        probe.set_option(boost::asio::socket_base::reuse_address(true), error);
        probe.bind({boost::asio::ip::make_address_v4("127.0.0.1"), servicePort}, error);
        if (!error)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
}

// The program says nothing when it is ready: the listening port is the sign.
bool waitUntilServing(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (portAccepts())
            return true;
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(HelperProgram, ServesThePingOnItsPortAndEndsWithZeroOnSigterm)
{
    ASSERT_TRUE(waitUntilPortFree()) << "127.0.0.1:47890 stays in use";
    const std::filesystem::path errors = std::filesystem::temp_directory_path() / "helper-program-test.err";
    const pid_t pid = launch(errors);
    ASSERT_TRUE(waitUntilServing(pid)) << "not serving on 127.0.0.1:47890 (port taken?) " << readFile(errors);

    const helper::test::RawReply ping = helper::test::request(servicePort, "GET", "/ping");
    EXPECT_EQ(ping.status, 200);
    EXPECT_EQ(ping.body, TAMSK_CORE_SHA256);
    // Root may use every route, on the local socket alone; any other user of this machine is in no group the
    // service allows.
    EXPECT_EQ(helper::test::request(servicePort, "POST", "/stop").status, 403);
    EXPECT_EQ(helper::test::request({servicePort, localSocket()}, "POST", "/stop").status,
              ::geteuid() == 0 ? 200 : 403);

    // The directory is the program's; anyone may connect to the socket, where the kernel names the caller.
    struct stat directory
    {
    };
    struct stat socket
    {
    };
    ASSERT_EQ(::lstat(localSocket().parent_path().c_str(), &directory), 0);
    ASSERT_EQ(::lstat(localSocket().c_str(), &socket), 0);
    EXPECT_EQ(directory.st_mode & 07777, 0755u);
    EXPECT_EQ(socket.st_mode & 07777, 0666u);

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove(errors);
    std::filesystem::remove_all(localSocket().parent_path());
}

int connectToService()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(servicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

std::size_t openDescriptors(pid_t pid)
{
    std::error_code error;
    const std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

std::string residentMemory(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", 6));
    }
    return "?";
}

// Any local user can open connections and leave them idle: the service keeps answering `ping` with a
// bounded number of descriptors, and drops an idle connection after a few seconds.
TEST(HelperProgram, KeepsAnsweringUnderAFloodOfIdleConnections)
{
    ASSERT_TRUE(waitUntilPortFree()) << "127.0.0.1:47890 stays in use";
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1500)
        GTEST_SKIP() << "this test cannot open enough connections";
    const std::filesystem::path errors = std::filesystem::temp_directory_path() / "helper-program-flood.err";
    const pid_t pid = launch(errors);
    ASSERT_TRUE(waitUntilServing(pid)) << readFile(errors);

    const int lone = connectToService();
    ASSERT_GE(lone, 0);
    const auto idleSince = std::chrono::steady_clock::now();
    std::vector<int> flood;
    for (int i = 0; i < 1100; ++i) {
        const int fd = connectToService();
        if (fd >= 0)
            flood.push_back(fd);
    }
    EXPECT_GE(flood.size(), 1000u);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto before = std::chrono::steady_clock::now();
        const helper::test::RawReply ping = helper::test::request(servicePort, "GET", "/ping", {}, {});
        EXPECT_EQ(ping.status, 200) << "attempt " << attempt;
        // Answered while the flood is held: a service the flood blocked would answer only once it drops the
        // idle connections (five seconds after they came).
        EXPECT_LT(std::chrono::steady_clock::now() - before, 4s) << "attempt " << attempt;
    }
    const std::size_t descriptors = openDescriptors(pid);
    const std::string memory = residentMemory(pid);
    std::printf("after a flood of %zu idle connections: %zu descriptors open in the service, resident %s\n",
                flood.size(), descriptors, memory.c_str());
    testing::Test::RecordProperty("flood_descriptors", std::to_string(descriptors));
    testing::Test::RecordProperty("flood_resident", memory);
    EXPECT_LT(descriptors, 100u);

    // The connection that never sent a request is dropped (unless the flood already made room with it) after a
    // few seconds, well before the half minute an idle connection was once kept; the bound leaves room for a
    // loaded machine.
    pollfd closed{lone, POLLIN, 0};
    EXPECT_EQ(::poll(&closed, 1, 15000), 1);
    char byte = 0;
    EXPECT_EQ(::read(lone, &byte, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - idleSince, 15s);
    for (const int fd : flood)
        ::close(fd);
    ::close(lone);

    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove(errors);
    std::filesystem::remove_all(localSocket().parent_path());
}

TEST(HelperProgram, EndsWithStatusOneAndTheCauseWhenItsPortIsTaken)
{
    if (!waitUntilPortFree())
        GTEST_SKIP() << "127.0.0.1:47890 is in use by something else";
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor taken(context);
    boost::system::error_code error;
    taken.open(boost::asio::ip::tcp::v4(), error);
    // The flood above leaves the service's closed connections waiting out their close on this port; a listener
    // takes the port all the same, and the service's bind must then fail.
    taken.set_option(boost::asio::socket_base::reuse_address(true), error);
    taken.bind({boost::asio::ip::make_address_v4("127.0.0.1"), servicePort}, error);
    if (error)
        GTEST_SKIP() << "127.0.0.1:47890 is in use by something else";
    taken.listen(1);

    const std::filesystem::path errors = std::filesystem::temp_directory_path() / "helper-program-taken.err";
    const pid_t pid = launch(errors);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(readFile(errors).rfind("error binding to 127.0.0.1:47890 and " + localSocket().string() + ": ", 0), 0u)
        << readFile(errors);
    std::filesystem::remove(errors);
}

// A socket folder the program refuses (another user could have put a socket of their own there) ends it with
// the cause and status 1, not with a crash.
TEST(HelperProgram, EndsWithStatusOneAndTheCauseOnASocketFolderItRefuses)
{
    ASSERT_TRUE(waitUntilPortFree()) << "127.0.0.1:47890 stays in use";
    const std::filesystem::path folder = localSocket().parent_path();
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        std::string cause;
    };
    const Case cases[] = {
        {"a folder others may write",
         [&] {
             std::filesystem::create_directory(folder);
             std::filesystem::permissions(folder, std::filesystem::perms::all);
         },
         "the directory " + folder.string() + " must belong to the service and be writable by it alone"},
        {"a file in the folder's place", [&] { std::ofstream(folder) << "a file"; },
         "the directory " + folder.string() + " must belong to the service and be writable by it alone"},
        {"a file in the socket's place",
         [&] {
             std::filesystem::create_directory(folder);
             std::ofstream(localSocket()) << "a file";
         },
         localSocket().string() + " exists and is not a socket"},
        {"a folder of another user",
         [&] {
             std::filesystem::create_directory(folder);
             if (::chown(folder.c_str(), 65534, 65534) != 0)
                 std::filesystem::remove(folder);
         },
         "the directory " + folder.string() + " must belong to the service and be writable by it alone"},
    };
    const std::filesystem::path errors = std::filesystem::temp_directory_path() / "helper-program-folder.err";
    for (const Case &refused : cases) {
        std::filesystem::remove_all(folder);
        refused.prepare();
        if (!std::filesystem::exists(folder)) {
            std::printf("skipped \"%s\": this test cannot give a folder away\n", refused.name);
            continue;
        }
        const pid_t pid = launch(errors);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid) << refused.name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << refused.name << ": wait status " << status;
        EXPECT_EQ(readFile(errors),
                  "error binding to 127.0.0.1:47890 and " + localSocket().string() + ": " + refused.cause + "\n")
            << refused.name;
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(errors);
}

TEST(HelperProgram, TheUnitBesideTheProgramStartsIt)
{
    const std::string unit = readFile(binDirectory() / "tamsk-helper.service");
    EXPECT_NE(unit.find("ExecStart=\"" + (binDirectory() / "TamskHelperService").string() + "\"\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("KillMode=process\n"), std::string::npos);
    EXPECT_NE(unit.find("LimitNOFILE=65536\n"), std::string::npos);
    EXPECT_NE(unit.find("RuntimeDirectory=tamsk-helper\n"), std::string::npos);
    EXPECT_NE(unit.find("RuntimeDirectoryMode=0755\n"), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
}

} // namespace
