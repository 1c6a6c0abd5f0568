#pragma once

// The notices of the purchase and order pages: each stays 4 seconds.

#include <QString>

void showPageNotice(const QString &text);
