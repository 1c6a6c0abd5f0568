#pragma once

#include "support/temp_folder.h"

#include <QString>

// A D-Bus session bus of the test's own, with XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a temporary folder: dconf
// (started by the bus) keeps GNOME's settings there, and KDE's kioslaverc lies there. While the object lives,
// the test process's environment points at it, so programs the test starts use it too.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the bus is running, else why it is not.
    QString error() const
    {
        return m_error;
    }
    QString configHome() const
    {
        return m_folder.filePath(QStringLiteral("config"));
    }

private:
    TempFolder m_folder;
    qint64 m_pid = 0;
    QString m_error;
};
