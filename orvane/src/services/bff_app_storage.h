#pragma once

#include "common/preferences.h"

// Puts the account's values into the application's stores: the plain entries into the preferences file, the
// token, saved password and auth data into the protected store. The secrets go through `store`, which lists them
// so that clearing the preferences removes them as well. Called once at start-up, before the backend client is
// used; `store` must outlive every later use of the client.
void installAppBffStorage(Preferences &store = preferences());
