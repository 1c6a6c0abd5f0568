// The HTTP inbound's parsers, in the order the proxy uses them on a client's bytes: the early check of the request
// line, the end of the head, the head itself, its body framing and absolute-form target, and a chunked body after
// the head. The same bytes are read as a response head, as the proxy reads what an upstream answers.

#include "net/protocol/http_body.h"
#include "net/protocol/http_head.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tamsk::net;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    couldBeRequestLine(input.substr(0, 16));
    const auto headEnd = findHeadEnd(input);
    const auto head = input.substr(0, headEnd == std::string_view::npos ? input.size() : headEnd);
    const auto rest = headEnd == std::string_view::npos ? std::string_view{} : input.substr(headEnd);

    if (const auto request = parseRequestHead(head)) {
        request->serialize();
        requestFraming(*request);
        keepsAlive(request->versionMinor, request->headers);
        parseAbsoluteTarget(request->target);
    }
    if (const auto response = parseResponseHead(head)) {
        response->serialize();
        responseFraming(*response, "GET");
        responseFraming(*response, "HEAD");
    }

    // A chunked body after the head, arriving in two reads.
    ChunkedScanner scanner;
    std::string decoded;
    const auto used = scanner.scan(rest.substr(0, rest.size() / 2), &decoded);
    if (!scanner.done() && !scanner.failed())
        scanner.scan(rest.substr(used), &decoded);
    return 0;
}
