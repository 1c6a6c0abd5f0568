#pragma once

#include "models/profile_validator.h"

class CoreController;

// Asks the core through CoreController::validateConfig whether a profile file is one it can run.
class CoreProfileValidator final : public ProfileValidator
{
public:
    explicit CoreProfileValidator(CoreController &controller);

    QCoro::Task<std::optional<QString>> validateConfig(QString path) override;

private:
    CoreController &m_controller;
};

// Installs the validator over coreController() for profile saves; the controller does this once the core can be
// asked.
void installCoreProfileValidator();
