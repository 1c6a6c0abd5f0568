/*
 * Keeps one validator and its timeout for the whole process in a function-local static, created on
 * first use. Until something is installed, the validator is null and the timeout is the default.
 */
#include "models/profile_validator.h"

namespace {
struct InstalledValidator
{
    std::shared_ptr<ProfileValidator> validator;
    std::chrono::milliseconds timeout = profileValidationTimeout;
};

InstalledValidator &installed()
{
    static InstalledValidator current;
    return current;
}
} // namespace

void installProfileValidator(std::shared_ptr<ProfileValidator> validator, std::chrono::milliseconds timeout)
{
    // Both are replaced together, so a call without a timeout puts the default back.
    installed() = {std::move(validator), timeout};
}

std::shared_ptr<ProfileValidator> profileValidator()
{
    return installed().validator;
}

std::chrono::milliseconds profileValidatorTimeout()
{
    return installed().timeout;
}
