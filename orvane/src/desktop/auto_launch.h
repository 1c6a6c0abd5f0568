#pragma once

#include "platform/auto_launch_store.h"

#include <memory>

// Start at login under the value name "Orvane" for the running executable. updateStatus brings the entry in line
// with the wanted state; followSetting does so 600 ms after the last change of the setting, so that a burst of
// toggles writes once.
//
//     container.listen(select(appSettingProvider, &AppSettingProps::autoLaunch),
//                      [&](bool on) { autoLaunch.followSetting(on); }).bindTo(owner);
class AutoLaunch
{
public:
    explicit AutoLaunch(std::unique_ptr<platform::AutoLaunchStore> store);
    // The system's entry for the running executable.
    static std::unique_ptr<AutoLaunch> forThisExecutable();

    bool isEnable() const;
    bool enable();
    bool disable();
    void updateStatus(bool wanted);
    void followSetting(bool wanted);

private:
    std::unique_ptr<platform::AutoLaunchStore> m_store;
};
