#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Makes links of `scheme` start `executablePath` with the link as its argument, for the current user.
// Windows: the key "Software\Classes\<scheme>" of the current user with the value "URL Protocol" and the command
// "shell\open\command" = "<path>" "%1". Linux: the desktop entry "orvane-url-handler.desktop" in the user's
// applications directory lists the scheme as x-scheme-handler/<scheme>. Throws std::runtime_error when the
// registration cannot be written.
void registerUrlScheme(const QString &scheme, const QString &executablePath);

// Makes the registered entry the default handler of the schemes where the desktop keeps defaults of its own.
// Linux: `xdg-mime default` per scheme and one `update-desktop-database`, each a process that may take a few hundred
// milliseconds, so it runs off the user-interface thread; a tool that fails is logged. Windows: nothing more to do.
void claimUrlSchemes(const QStringList &schemes);

} // namespace platform
