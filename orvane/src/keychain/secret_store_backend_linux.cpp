#include "keychain/secret_store_backend.h"

#include <QLibrary>

void loadSecretStoreBackend()
{
    // The name qtkeychain loads it by; once loaded, its own load finds it in place.
    QLibrary(QStringLiteral("secret-1"), 0).load();
}
