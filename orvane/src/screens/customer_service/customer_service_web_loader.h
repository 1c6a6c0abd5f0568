#pragma once

// Loads the plugin that makes the chat's web view (screens/customer_service/customer_service_web_view.h), found by its
// name in the application's library paths, which hold the executable's folder (where the build puts it); once loaded,
// kept for the process.

#include "screens/customer_service/customer_service_web_view.h"

#include <variant>

// The plugin's factory, or why it could not be loaded.
std::variant<CustomerServiceWebViewFactory *, QString> loadCustomerServiceWebViewFactory();
