/*
 * Keeps one process-wide page factory in a function-local static; setDeveloperOptionsPageFactory
 * replaces it and newDeveloperOptionsPage calls it.
 */
#include "views/developer_options_page.h"

namespace {
DeveloperOptionsPageFactory &factory()
{
    static DeveloperOptionsPageFactory instance;
    return instance;
}
} // namespace

void setDeveloperOptionsPageFactory(DeveloperOptionsPageFactory make)
{
    factory() = std::move(make);
}

QWidget *newDeveloperOptionsPage(ProviderContainer &container)
{
    // An empty factory gives nullptr.
    return factory() ? factory()(container) : nullptr;
}
