#include "keychain/secret_store_backend.h"

#include <QtGlobal>

#ifndef Q_OS_LINUX

// The Windows credential store is part of the system's libraries, loaded with the application.
void loadSecretStoreBackend() {}

#endif
