// The body of `start` as a caller of the privileged routes sends it, read into the path and port of the core.

#include "hub/start_params.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace helper::hub;
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    const auto parsed = parseStartParams(body);
    if (const auto *params = std::get_if<StartParams>(&parsed)) {
        // What is accepted is always a port the core can be given.
        unsigned port = 0;
        const auto [end, error] = std::from_chars(params->arg.data(), params->arg.data() + params->arg.size(), port);
        if (error != std::errc() || end != params->arg.data() + params->arg.size() || port < 1 || port > 65535)
            std::abort();
    } else if (std::get<std::string>(parsed).empty()) {
        std::abort();
    }
    return 0;
}
