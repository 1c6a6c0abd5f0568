#pragma once

#include <QStringList>

// The URL schemes whose links start the application, in the order they are registered.
QStringList applicationUrlSchemes();
