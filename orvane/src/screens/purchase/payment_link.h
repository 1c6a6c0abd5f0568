#pragma once

// Payment pages leave the application only as http or https links with a host; anything else the backend might
// send (a file, a script, a scheme of another program) is never handed to the desktop.

#include <QString>

bool isOpenablePaymentUrl(const QString &urlText);
// Opens the link in the default browser; false when it is not openable or the desktop refused it.
bool openPaymentUrl(const QString &urlText);
