// helper_raw_client <port>[:<local socket>] <request file> [<uid>]: sends the file as it is to 127.0.0.1:<port>,
// or to the local socket when one follows the port, and prints what comes back. Given a uid (and run as root), it first
// becomes that user: the "other user" of the hub's tests.
#include "raw_client.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <grp.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
#ifndef _WIN32
    if (argc == 4) {
        const auto uid = static_cast<uid_t>(std::atol(argv[3]));
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            return 3;
    }
#endif
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); // the reply's CR LF pairs as they came
#endif
    std::ifstream file(argv[2], std::ios::binary);
    const std::string request((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string destination = argv[1];
    const std::size_t colon = destination.find(':');
    const helper::test::Endpoint endpoint(static_cast<std::uint16_t>(std::atoi(destination.c_str())),
                                          colon == std::string::npos ? std::string() : destination.substr(colon + 1));
    const std::string reply = helper::test::rawExchange(endpoint, request);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return reply.empty() ? 1 : 0;
}
