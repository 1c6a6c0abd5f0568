// The core link's reader: bytes from the application cut into lines, each line read as a request and answered the
// way the request router answers it.

#include "common/text.h"
#include "framing/line_framer.h"
#include "link/messages.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tamsk::link;
    if (size == 0)
        return 0;
    // The first byte says where the bytes are cut in two reads; a small line limit covers the dropping path.
    const std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);
    const auto cut = std::min<std::size_t>(data[0], input.size());
    const auto answer = [](std::string_view line) {
        const auto request = tamsk::trimmed(line);
        if (request.empty())
            return;
        const auto parsed = parseRequestLine(request);
        if (const auto *accepted = std::get_if<Request>(&parsed))
            replyLine(accepted->method, accepted->data, accepted->id, true);
        else if (const auto &rejection = std::get<Rejection>(parsed); rejection.id)
            replyLine(rejection.method, rejection.reason, *rejection.id, false);
    };
    framing::LineFramer framer(256);
    framer.feed(input.substr(0, cut), answer, [] {});
    framer.feed(input.substr(cut), answer, [] {});
    return 0;
}
