#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

// Whether an entry that the operating system's store reported missing may exist behind a lock. The Linux Secret
// Service answers a read of a locked item as if there were none when nobody can unlock it; elsewhere a missing
// entry is missing. True also when the store cannot tell.
QCoro::Task<bool> secretEntryMayBeLocked(QString service, QString key, std::chrono::milliseconds timeout);
