#pragma once

// Choosing a navigation entry, the same from the mobile bottom bar and the desktop side bar: customer service shows
// its overlay over the pages; any other entry hides the overlay and shows its page.

#include "enum/enum.h"

class ProviderContainer;

void selectNavigationItem(ProviderContainer &container, PageLabel label);
