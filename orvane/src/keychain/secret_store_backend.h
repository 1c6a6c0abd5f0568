#pragma once

// The library behind the operating system's store, loaded ahead of the first read: qtkeychain opens the Secret
// Service client on Linux only when the first entry is read, which is on the main thread just before the first frame
// (4 ms). Safe on any thread, before the application object exists: it makes no Qt object. A library that cannot be
// loaded is left to the first read to report.
void loadSecretStoreBackend();
