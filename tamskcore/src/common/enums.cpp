/*
 * Converts each configuration enum to its lower-case dialect word and back, using one constant
 * table of (value, word) pairs per enum. Both directions scan the same table in order, so each
 * word is paired with its value in a single place. Writing returns the table's word as stored, and
 * reading compares words ignoring case. A value with no row gives an empty view, and a word with
 * no row gives nothing. passes compares log levels by their declaration order.
 */
#include "common/enums.h"

#include "common/text.h"

#include <array>
#include <utility>

namespace tamsk::config {
namespace {

// Linear scan that returns the first row holding `value`; a value outside the table, such as an
// integer cast to the enum, gives an empty view.
template <typename E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N> &table, E value)
{
    for (const auto &[e, name] : table)
        if (e == value)
            return name;
    return {};
}

// The first row whose word matches ignoring case wins, so "Fake-IP" gives DnsMode::FakeIp. No
// row's word is empty, so an empty word gives nothing.
template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N> &table, std::string_view word)
{
    for (const auto &[e, name] : table)
        if (equalsIgnoringCase(name, word))
            return e;
    return std::nullopt;
}

constexpr std::array modes{std::pair{Mode::Rule, std::string_view("rule")},
                           std::pair{Mode::Global, std::string_view("global")},
                           std::pair{Mode::Direct, std::string_view("direct")}};
constexpr std::array logLevels{
    std::pair{LogLevel::Debug, std::string_view("debug")}, std::pair{LogLevel::Info, std::string_view("info")},
    std::pair{LogLevel::Warning, std::string_view("warning")}, std::pair{LogLevel::Error, std::string_view("error")},
    std::pair{LogLevel::Silent, std::string_view("silent")}};
constexpr std::array findProcessModes{std::pair{FindProcessMode::Always, std::string_view("always")},
                                      std::pair{FindProcessMode::Strict, std::string_view("strict")},
                                      std::pair{FindProcessMode::Off, std::string_view("off")}};
constexpr std::array tunStacks{std::pair{TunStack::Gvisor, std::string_view("gvisor")},
                               std::pair{TunStack::System, std::string_view("system")},
                               std::pair{TunStack::Mixed, std::string_view("mixed")}};
// The words keep the dialect's hyphens, and parsing does not strip them: "fakeip" is not a match.
constexpr std::array dnsModes{std::pair{DnsMode::Normal, std::string_view("normal")},
                              std::pair{DnsMode::FakeIp, std::string_view("fake-ip")},
                              std::pair{DnsMode::RedirHost, std::string_view("redir-host")},
                              std::pair{DnsMode::Hosts, std::string_view("hosts")}};

} // namespace

std::string_view wireName(Mode mode)
{
    return nameOf(modes, mode);
}
std::string_view wireName(LogLevel level)
{
    return nameOf(logLevels, level);
}
std::string_view wireName(FindProcessMode mode)
{
    return nameOf(findProcessModes, mode);
}
std::string_view wireName(TunStack stack)
{
    return nameOf(tunStacks, stack);
}
std::string_view wireName(DnsMode mode)
{
    return nameOf(dnsModes, mode);
}

std::optional<Mode> parseMode(std::string_view word)
{
    return valueOf(modes, word);
}
std::optional<LogLevel> parseLogLevel(std::string_view word)
{
    return valueOf(logLevels, word);
}
std::optional<FindProcessMode> parseFindProcessMode(std::string_view word)
{
    return valueOf(findProcessModes, word);
}
std::optional<TunStack> parseTunStack(std::string_view word)
{
    return valueOf(tunStacks, word);
}
std::optional<DnsMode> parseDnsMode(std::string_view word)
{
    return valueOf(dnsModes, word);
}

// Relies on the declaration order Debug < Info < Warning < Error. Worked cases: a Warning line (2)
// against an Info threshold (1) passes, and a Debug line (0) against Info is dropped. A Silent
// threshold drops everything, and a Silent line never passes, although its value is the highest.
bool passes(LogLevel level, LogLevel threshold)
{
    return threshold != LogLevel::Silent && level != LogLevel::Silent &&
           static_cast<int>(level) >= static_cast<int>(threshold);
}

} // namespace tamsk::config
