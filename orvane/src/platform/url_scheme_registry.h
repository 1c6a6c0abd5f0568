#pragma once

#include <QString>

namespace platform {

// Makes links of `scheme` start `executablePath` with the link as its argument, for the current user.
// Windows: the key "Software\Classes\<scheme>" of the current user with the value "URL Protocol" and the command
// "shell\open\command" = "<path>" "%1". Linux: the desktop entry "orvane.desktop" in the user's applications
// directory lists the scheme as x-scheme-handler/<scheme> and `xdg-mime` makes it the scheme's default handler.
// Throws std::runtime_error when the registration cannot be written.
void registerUrlScheme(const QString &scheme, const QString &executablePath);

} // namespace platform
