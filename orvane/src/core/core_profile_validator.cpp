#include "core/core_profile_validator.h"

#include "core/core_controller.h"

CoreProfileValidator::CoreProfileValidator(CoreController &controller) : m_controller(controller) {}

QCoro::Task<std::optional<QString>> CoreProfileValidator::validateConfig(QString path)
{
    // No answer reads as the empty text, which a save takes as valid, as it takes a core that does not answer.
    co_return co_await m_controller.validateConfig(path);
}

void installCoreProfileValidator()
{
    installProfileValidator(std::make_shared<CoreProfileValidator>(coreController()));
}
