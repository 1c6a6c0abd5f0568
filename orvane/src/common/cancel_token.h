#pragma once

#include <QObject>

#include <memory>

// A handle that aborts the requests that carry it. Cancelling is final and announced once through
// `cancelled`; requests started with a token that is already cancelled fail at once.
class CancelToken : public QObject
{
    Q_OBJECT

public:
    static std::shared_ptr<CancelToken> create()
    {
        return std::make_shared<CancelToken>();
    }

    bool isCancelled() const
    {
        return m_cancelled;
    }

    void cancel()
    {
        if (m_cancelled) {
            return;
        }
        m_cancelled = true;
        Q_EMIT cancelled();
    }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;
