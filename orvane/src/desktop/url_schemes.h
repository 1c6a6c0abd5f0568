#pragma once

#include <QString>
#include <QStringList>

// The URL schemes whose links start the application, in the order they are registered.
QStringList applicationUrlSchemes();

// Registers every scheme for `executablePath` (the running program's path), for the current user. Only the
// instance that holds the single-instance lock does this. Throws std::runtime_error when a registration cannot
// be written, which fails the start-up.
void registerApplicationUrlSchemes(const QString &executablePath);

// Makes the registration the default handler of every scheme, on a worker thread (the desktop's tools take up to a
// second): started once the first frame is on screen. Failures are logged.
void claimApplicationUrlSchemesInBackground();
