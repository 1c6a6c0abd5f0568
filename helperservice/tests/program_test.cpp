// The Linux service program as systemd runs it: build/bin/TamskHelperService in the foreground.
#include "core_digest.h"
#include "support/raw_client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace
{

using namespace std::chrono_literals;
constexpr std::uint16_t servicePort = 47890;

std::filesystem::path binDirectory()
{
    const char *directory = std::getenv("BUILD_BIN_DIR");
    return directory != nullptr ? directory : "";
}

// Starts the program with its standard error in `errorFile`.
pid_t launch(const std::filesystem::path &errorFile)
{
    const std::string program = (binDirectory() / "TamskHelperService").string();
    const pid_t pid = fork();
    if (pid == 0) {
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
        std::this_thread::sleep_for(1s);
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
    // This test binary is not the application beside the service.
    EXPECT_EQ(helper::test::request(servicePort, "POST", "/stop").status, 403);

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove(errors);
}

TEST(HelperProgram, EndsAbnormallyWhenItsPortIsTaken)
{
    if (!waitUntilPortFree())
        GTEST_SKIP() << "127.0.0.1:47890 is in use by something else";
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor taken(context);
    boost::system::error_code error;
    taken.open(boost::asio::ip::tcp::v4(), error);
    taken.bind({boost::asio::ip::make_address_v4("127.0.0.1"), servicePort}, error);
    if (error)
        GTEST_SKIP() << "127.0.0.1:47890 is in use by something else";
    taken.listen(1);

    const std::filesystem::path errors = std::filesystem::temp_directory_path() / "helper-program-taken.err";
    const pid_t pid = launch(errors);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(errors).rfind("error binding to 127.0.0.1:47890: ", 0), 0u) << readFile(errors);
    std::filesystem::remove(errors);
}

TEST(HelperProgram, TheUnitBesideTheProgramStartsIt)
{
    const std::string unit = readFile(binDirectory() / "tamsk-helper.service");
    EXPECT_NE(unit.find("ExecStart=\"" + (binDirectory() / "TamskHelperService").string() + "\"\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("KillMode=process\n"), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);
}

} // namespace
