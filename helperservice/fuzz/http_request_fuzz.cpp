// The hub's HTTP server as a caller of its local socket meets it: the input is written on one connection, which
// is then shut for writing, and the answer is read to its end. The server runs once for all inputs, on worker
// threads of its own, as in the service.

#include "hub/http_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace helper::hub;

// Echoes what the server made of a request, so that every field it read is used.
HttpReply describeRequest(const HttpRequest &request)
{
    std::string body = request.method + ' ' + request.target + '\n';
    body += request.host.value_or("(no host)") + '\n';
    body += request.contentType.value_or("(no type)") + '\n';
    body += std::to_string(request.body.size()) + (request.hasOrigin ? " origin\n" : "\n");
    return {200, plainTextUtf8, body};
}

struct Server
{
    Server() : server(describeRequest, 2)
    {
        char pattern[] = "/tmp/helper-http-fuzz-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        folder = pattern;
        socketPath = folder / "hub.sock";
        if (!server.listenLocal(socketPath, {}).empty())
            std::abort();
        server.start();
    }
    ~Server()
    {
        server.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::filesystem::path socketPath;
    HttpServer server;
};

// The whole answer to `input` sent on one connection.
std::string exchange(const std::filesystem::path &socketPath, std::string_view input)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        std::abort();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // A bound on the wait, far beyond the server's own time-outs.
    const timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        std::abort();
    // The server may answer early and stop reading: what it no longer takes is left unsent.
    for (std::size_t sent = 0; sent < input.size();) {
        const ssize_t count = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += static_cast<std::size_t>(count);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Server server;
    const std::string answer = exchange(server.socketPath, {reinterpret_cast<const char *>(data), size});
    // A connection is answered in HTTP/1.x or closed without a word (nothing complete, or no room for it).
    if (!answer.empty() && answer.rfind("HTTP/1.", 0) != 0)
        std::abort();
    return 0;
}
