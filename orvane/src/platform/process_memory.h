#pragma once

// The resident memory of this process, for the dashboard's memory card.

#include <QtGlobal>

namespace platform {
// Bytes of this process held in physical memory; 0 when the system does not say.
qint64 residentMemoryBytes();
} // namespace platform
