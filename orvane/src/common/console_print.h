#pragma once

#include <QString>

// A developer-console line "[APP] <text>" on standard error. These diagnostics of the controller and the core
// link never enter the in-app log and are printed also before the controller is attached.
void consolePrint(const QString &text);
