#include "keychain/secret_store_lock.h"

#ifndef Q_OS_LINUX

// The Windows credential store has no locked state that reads as a missing entry.
QCoro::Task<bool> secretEntryMayBeLocked(QString, QString, std::chrono::milliseconds)
{
    co_return false;
}

#endif
