#pragma once

// What the exit-address views do once, after their first frame: the controller refreshes the local address and
// queues an exit-address check.

class QWidget;

// Call from the view's first show; nothing happens when the view is gone before the frame.
void startExitAddressAfterFrame(QWidget *view);
