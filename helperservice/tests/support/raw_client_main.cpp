// helper_raw_client <port> <request file>: sends the file to 127.0.0.1:<port> as it is and prints what
// comes back. Being a process of its own, it is also the "foreign caller" of the hub's tests.
#include "raw_client.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); // the reply's CR LF pairs as they came
#endif
    std::ifstream file(argv[2], std::ios::binary);
    const std::string request((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string reply = helper::test::rawExchange(static_cast<std::uint16_t>(std::atoi(argv[1])), request);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return reply.empty() ? 1 : 0;
}
