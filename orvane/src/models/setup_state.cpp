/*
 * Compares the current set-up inputs with those last applied, using each field type's ==, to
 * decide whether the core must be set up again.
 */
#include "models/setup_state.h"

bool SetupStateExt::needSetup(const SetupState &state, const std::optional<SetupState> &last)
{
    // Nothing applied yet means there is nothing to redo.
    if (!last)
        return false;
    if (state.profileId != last->profileId || state.profileLastUpdateDate != last->profileLastUpdateDate)
        return true;
    const bool scriptChanged = state.script != last->script;
    const bool rulesChanged = state.addedRules != last->addedRules;
    // With an unchanged overwrite type only the input that type uses counts. After a type change,
    // a change in either input counts.
    if (state.overwriteType == last->overwriteType) {
        if (state.overwriteType == OverwriteType::script ? scriptChanged : rulesChanged)
            return true;
    } else if (rulesChanged || scriptChanged) {
        return true;
    }
    if (state.overrideDns != last->overrideDns)
        return true;
    // DNS settings matter only while the override is on.
    return state.overrideDns && state.dns != last->dns;
}

ORVANE_RECORD_DEFINE(SetupState)
