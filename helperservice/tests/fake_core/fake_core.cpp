// Stand-in for TamskCore in the helper's tests. Started with one argument, the port of the test's link
// listener: it connects there, sends its TAMSK_LINK_SECRET (or "<none>") as its first line (on Windows its
// process id as the second), reads the name of a script, plays it on its standard output and error, and then
// sleeps until it is killed.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: on its own, windows.h brings in the older winsock.h.
#include <windows.h>
using Socket = SOCKET;
#else
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool connectToLink(int port, Socket &link)
{
    link = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(link, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

std::string readLine(Socket link)
{
    std::string line;
    char c = 0;
    while (::recv(link, &c, 1, 0) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

void closeStandardOutput()
{
    std::fflush(stdout);
    std::fclose(stdout); // the reader sees the end of the stream and keeps the unfinished last line
}

#ifndef _WIN32
// The descriptors above standard error: the link socket alone, unless the service leaked some.
int inheritedDescriptors()
{
    DIR *directory = ::opendir("/proc/self/fd");
    int count = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(directory))
            ++count;
    }
    ::closedir(directory);
    return count;
}
#endif

#ifndef _WIN32
extern "C" char **environ;

// Who the core runs as, what it may do and what it was given: the identity and capability lines of
// /proc/self/status, the names in its environment, and whether it can open the file `probe`.
void describeItself(const std::string &probe)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        for (const char *field :
             {"Uid:", "Gid:", "Groups:", "CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:", "NoNewPrivs:"}) {
            if (line.rfind(field, 0) == 0)
                std::printf("%s\n", line.c_str());
        }
    }
    std::string names;
    for (char **entry = environ; *entry != nullptr; ++entry)
        names += std::string(*entry).substr(0, std::string(*entry).find('=')) + " ";
    std::printf("Environment: %s\n", names.c_str());
    const int fd = ::open(probe.c_str(), O_RDONLY);
    std::printf("Probe: %s\n", fd >= 0 ? "readable" : "refused");
    std::fflush(stdout);
}
#endif

void play(const std::string &script, const char *arg)
{
    if (script == "ring") {
        // More lines than the ring holds, CRLF line ends, and a last piece without a line feed.
        for (int i = 1; i <= 120; ++i)
            std::printf("out %d\r\n", i);
        std::printf("tail\r");
        closeStandardOutput();
    } else if (script == "utf8") {
        // The line that is not UTF-8 ends the error stream only; the output stream goes on.
        std::fputs("err ok\n", stderr);
        std::fputs("\xff\xfe bad\n", stderr);
        std::fputs("err after\n", stderr);
        std::fflush(stderr);
        std::printf("out after\n");
        std::fflush(stdout);
#ifndef _WIN32
    } else if (script == "descriptors") {
        std::printf("descriptors %d\n", inheritedDescriptors());
        std::fflush(stdout);
    } else if (script.rfind("identity ", 0) == 0) {
        describeItself(script.substr(9));
#endif
    } else if (script == "exit") {
        std::printf("core %s ends by itself\n", arg);
        std::fflush(stdout);
        std::exit(0);
    } else {
        std::printf("core %s running\n", arg);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
#endif
    Socket link{};
    std::string script;
    if (connectToLink(std::atoi(argv[1]), link)) {
        const char *secret = std::getenv("TAMSK_LINK_SECRET");
        std::string greeting = std::string(secret != nullptr ? secret : "<none>") + "\n";
#ifdef _WIN32
        // Wine's server keeps the sockets of a killed process open: the test waits for the process instead.
        greeting += std::to_string(GetCurrentProcessId()) + "\n";
#endif
        ::send(link, greeting.data(), static_cast<int>(greeting.size()), 0);
        script = readLine(link);
    }
    play(script, argv[1]);
    // The link stays open: the test sees it close when the core is killed.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
