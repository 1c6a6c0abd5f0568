#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Asks the proxy core whether a configuration file is one it can run. The core link provides the implementation
// and installs it once the core can be asked.
class ProfileValidator
{
public:
    virtual ~ProfileValidator() = default;

    // The empty text when the file at `path` is valid, the core's message when it is not, none when the core gave
    // no answer.
    virtual QCoro::Task<std::optional<QString>> validateConfig(QString path) = 0;
};

// How long a profile save waits for the core's verdict.
inline constexpr std::chrono::milliseconds profileValidationTimeout = std::chrono::seconds(15);

// The validator of the process; none until one is installed, and saving then checks only what it can without the
// core. Tests pass a shorter time-out.
void installProfileValidator(std::shared_ptr<ProfileValidator> validator,
                             std::chrono::milliseconds timeout = profileValidationTimeout);
std::shared_ptr<ProfileValidator> profileValidator();
std::chrono::milliseconds profileValidatorTimeout();
