#pragma once

// The developer options page belongs to the screens above the views; the home shell says how to build it, and the
// account card's button for the developer sign-in opens it.

#include <QWidget>

#include <functional>

class ProviderContainer;

using DeveloperOptionsPageFactory = std::function<QWidget *(ProviderContainer &container)>;

void setDeveloperOptionsPageFactory(DeveloperOptionsPageFactory factory);
// A new developer options page, or none before the home shell set the factory.
QWidget *newDeveloperOptionsPage(ProviderContainer &container);
