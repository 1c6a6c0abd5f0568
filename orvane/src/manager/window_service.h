#pragma once

// The visibility operations of the controller over a top-level widget.

#include "app/system_controller_ext.h"

class QWidget;

// Plain show (restored and activated) and hide of `window`; nothing once it is gone.
WindowService windowServiceOf(QWidget *window);
