#pragma once

// How records describe a piece of the interface: a function that builds the widget under a parent.

#include "models/callback.h"

class QWidget;

using WidgetBuilder = Callback<QWidget *(QWidget *parent)>;
