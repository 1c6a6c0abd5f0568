#pragma once

#include <QString>

#include <optional>

// The user agents of the application's own HTTP requests.
namespace AppUserAgent {

// Subscription servers read this word to choose the configuration dialect they answer in.
inline constexpr char compatibilityToken[] = "kelvo";

// "Orvane/v<version> kelvo Platform/windows".
QString application();
// The desktop-browser text of the plain client (helper calls, probes while the system proxy is off).
QString browser();
// `globalUa` when it holds more than blanks, else application().
QString effective(const std::optional<QString> &globalUa);

} // namespace AppUserAgent
