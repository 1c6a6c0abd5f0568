/*
 * Saves the settings document through the debouncer: a listener on configProvider schedules
 * writes, and each write reads the container's current document, so only the latest state is
 * stored.
 */
#include "providers/config_saver.h"

#include "common/debouncer.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"

#include <optional>

ConfigSaver::ConfigSaver(ProviderContainer &container, SaveFunction save)
    : m_container(container), m_save(std::move(save))
{
    m_configListener =
        m_container.listen(configProvider, [this](const std::optional<Config> &previous, const Config &next) {
            // Only a real difference schedules a save; a notice with an equal document leaves any
            // pending wait untouched.
            if (previous != next) {
                saveDebounced();
            }
        });
}

ConfigSaver::~ConfigSaver()
{
    discardPendingSave();
}

void ConfigSaver::saveDebounced()
{
    debouncer().call(FunctionTag::savePreferences, [this] { write(); });
}

void ConfigSaver::saveNow()
{
    // Cancelling first keeps the pending timer from writing the same document a second time.
    discardPendingSave();
    write();
}

bool ConfigSaver::flushPendingSave()
{
    if (!hasPendingSave()) {
        return false;
    }
    saveNow();
    return true;
}

void ConfigSaver::discardPendingSave()
{
    debouncer().cancel(FunctionTag::savePreferences);
}

bool ConfigSaver::hasPendingSave() const
{
    return debouncer().isPending(FunctionTag::savePreferences);
}

void ConfigSaver::write()
{
    if (m_save) {
        m_save(m_container.read(configProvider));
    }
}
