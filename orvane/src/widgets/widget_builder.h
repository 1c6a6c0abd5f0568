#pragma once

// A piece of the interface as records carry it: a function that builds the widget under a parent.

#include "models/callback.h"

class QWidget;

using WidgetBuilder = Callback<QWidget *(QWidget *parent)>;
