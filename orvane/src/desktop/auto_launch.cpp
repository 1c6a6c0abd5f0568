/*
 * Keeps the system's start-at-login entry for this executable in line with a setting, through a
 * platform store that reads and writes the entry. followSetting passes the wanted value on to
 * updateStatus through the shared debouncer.
 */
#include "desktop/auto_launch.h"

#include "common/debouncer.h"

#include <QCoreApplication>

AutoLaunch::AutoLaunch(std::unique_ptr<platform::AutoLaunchStore> store) : m_store(std::move(store)) {}

std::unique_ptr<AutoLaunch> AutoLaunch::forThisExecutable()
{
    return std::make_unique<AutoLaunch>(
        platform::makeAutoLaunchStore(QStringLiteral("Orvane"), QCoreApplication::applicationFilePath()));
}

bool AutoLaunch::isEnable() const
{
    return m_store->isEnabled();
}

bool AutoLaunch::enable()
{
    return m_store->enable();
}

bool AutoLaunch::disable()
{
    return m_store->disable();
}

void AutoLaunch::updateStatus(bool wanted)
{
    // The outcome is not kept: the next call asks the system again.
    if (wanted == isEnable())
        return;
    if (wanted)
        enable();
    else
        disable();
}

void AutoLaunch::followSetting(bool wanted)
{
    debouncer().call(FunctionTag::autoLaunch, [this, wanted] { updateStatus(wanted); });
}
