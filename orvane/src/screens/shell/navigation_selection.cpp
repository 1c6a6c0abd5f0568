/*
 * Sets the overlay's visibility from the label first, then asks the app controller for the page,
 * whatever the label.
 */
#include "screens/shell/navigation_selection.h"

#include "app/app_controller.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"

void selectNavigationItem(ProviderContainer &container, PageLabel label)
{
    container.notifier(customerServiceVisibleProvider).setState(label == PageLabel::customerService);
    appController().toPage(label);
}
