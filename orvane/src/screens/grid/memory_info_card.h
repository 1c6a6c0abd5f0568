#pragma once

// The grid's memory card ("内存信息", one row): this process's resident memory plus, while the core link is
// attached, the core's own report, refreshed one pass at a time about every 2 seconds while the card is shown.
// The sum is one process-wide value that every memory card shows and that outlives them. Tapping the card asks
// the core to collect garbage.

#include "screens/grid/live_card.h"

#include <QTimer>

class QLabel;

// The last memory sum, shared by every memory card.
class MemoryValue : public QObject
{
    Q_OBJECT
public:
    static MemoryValue &instance();
    qint64 bytes() const
    {
        return m_bytes;
    }
    void setBytes(qint64 bytes);

Q_SIGNALS:
    void changed(qint64 bytes);

private:
    qint64 m_bytes = 0;
};

class MemoryInfoCard : public LiveCard
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds refreshInterval{2};

    explicit MemoryInfoCard(ProviderContainer &container, QWidget *parent = nullptr);
    ~MemoryInfoCard() override;

    QString valueText() const;
    bool isRefreshPending() const
    {
        return m_next.isActive() || m_passRunning;
    }

protected:
    std::vector<Subscription> watch() override;
    void pause() override;

private:
    void startPass();
    void show(qint64 bytes);
    void retheme();

    QLabel *m_value;
    QLabel *m_unit;
    QTimer m_next;
    bool m_passRunning = false;
    QMetaObject::Connection m_valueConnection;
    // Shared with a running pass: false once the card is paused or gone, so that the pass schedules no other.
    std::shared_ptr<bool> m_alive;
};
