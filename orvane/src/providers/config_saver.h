#pragma once

// Keeps the stored settings document in step with configProvider: every change of the document is written 600 ms
// after the last one, through the debouncer's FunctionTag::savePreferences entry, so a burst of changes costs one
// write of the document as it stands at the end of the burst.
//
//     ConfigSaver saver(container, [](const Config &config) { startSave(config); });
//     window resized:        saver.saveDebounced();
//     orderly exit:          saver.flushPendingSave();
//     clearing all data:     saver.discardPendingSave(); then empty the store
//
// The application makes one saver, right after the container, and keeps it until the end of the run.

#include "models/config.h"
#include "providers/subscription.h"

#include <functional>

class ProviderContainer;

class ConfigSaver
{
public:
    // Writes a document to the preferences store. Runs on the event loop; must not throw (a failed write is not
    // retried: the next change schedules the next one).
    using SaveFunction = std::function<void(const Config &)>;

    // Listens to configProvider from now on, which keeps the eleven settings cells alive. The document the
    // container starts with is not written.
    ConfigSaver(ProviderContainer &container, SaveFunction save);
    // A save still pending is dropped. Goes before the container.
    ~ConfigSaver();
    ConfigSaver(const ConfigSaver &) = delete;
    ConfigSaver &operator=(const ConfigSaver &) = delete;

    // (Re)starts the 600 ms wait; when it runs out the document as it stands then is written.
    void saveDebounced();
    // Writes the current document now, in place of any pending save.
    void saveNow();
    // Writes now a change still waiting for its 600 ms, so that it survives an exit. True when there was one.
    bool flushPendingSave();
    // Drops a change still waiting, for an exit that must leave the store as it is (clearing all data).
    void discardPendingSave();
    bool hasPendingSave() const;

private:
    void write();

    ProviderContainer &m_container;
    SaveFunction m_save;
    Subscription m_configListener;
};
