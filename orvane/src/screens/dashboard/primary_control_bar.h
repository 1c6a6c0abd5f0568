#pragma once

// The power switch's action, shared by the power button and the grid's power toggle.

class ProviderContainer;

namespace PrimaryControlBar {
// Sets the system-proxy switch to `target` at once and starts or stops the proxy 300 ms after the last call (one
// start or stop for presses in quick succession, with the last target). Connecting with an expired plan only
// opens the purchase page; connecting first prepares the network detection, so that the button shows connecting
// at once. Switching off is never blocked.
void handleMainToggle(ProviderContainer &container, bool target);
} // namespace PrimaryControlBar
