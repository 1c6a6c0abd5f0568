#include "keychain/secret_store_backend.h"

#include <dlfcn.h>

void loadSecretStoreBackend()
{
    // The file qtkeychain loads it by; once loaded, its own load finds it in place. Not through Qt: this runs beside
    // the application object's construction, and the first thread that makes a Qt object is taken for Qt's main
    // thread.
    dlopen("libsecret-1.so.0", RTLD_LAZY);
}
