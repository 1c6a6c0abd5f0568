#pragma once

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include <unistd.h>

// Standard error, into a file of its own while the object lives: the controller's console lines (consolePrint).
class CapturedStandardError
{
public:
    CapturedStandardError()
    {
        QVERIFY(m_file.open());
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CapturedStandardError()
    {
        restore();
    }

    // Gives standard error back and yields what was written meanwhile.
    QString finish()
    {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};
