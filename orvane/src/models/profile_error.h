#pragma once

#include <QString>

#include <stdexcept>

// A profile that was not saved: the core rejected its content, or the content is no configuration at all. The
// message is shown to the user as it stands (for a rejection, the core's own text).
class ProfileError : public std::runtime_error
{
public:
    explicit ProfileError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

    QString message() const
    {
        return m_message;
    }

private:
    QString m_message;
};
