/*
 * Reads the single port argument and takes two values out of the environment, removing each
 * variable after the read whether it held a value or not.
 */
#include "app/command_line.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tamsk::app {

namespace {
constexpr const char *secretVariable = "TAMSK_LINK_SECRET";
constexpr const char *homeRootVariable = "TAMSK_HOME_ROOT";

std::optional<std::string> takeVariable(const char *name)
{
    const char *value = std::getenv(name);
    std::optional<std::string> taken;
    // An empty value counts as unset.
    if (value && *value)
        taken = value;
#ifdef _WIN32
    // On Windows, setting a variable to the empty string removes it.
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
    return taken;
}
} // namespace

std::optional<std::uint16_t> parsePortArgument(int argc, char **argv)
{
    if (argc != 2)
        return std::nullopt;
    const std::string_view text = argv[1];
    unsigned port = 0;
    // from_chars accepts no sign or leading space, and an out-of-range value sets error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The end check rejects trailing text such as "80x"; "0" and "65536" are rejected by the range
    // check.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<std::string> takeLinkSecret()
{
    return takeVariable(secretVariable);
}

std::optional<std::string> takeHomeRoot()
{
    return takeVariable(homeRootVariable);
}

} // namespace tamsk::app
