#pragma once

// The one-line exit address under the mode switch: the flag of its country and "当前ip：<address>", or while the
// first address is being checked with the system proxy on, "正在验证出口 IP...". Besides showing it, it asks for
// a new check when the brand group's line in use moves to a line whose country the shown address does not match,
// and, while the address is missing and no check runs, at most once per 2 seconds per line.

#include "models/view_state.h"
#include "providers/subscription.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class LineInUse;

class CurrentIpInline : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds refreshSpacing{2000};

    explicit CurrentIpInline(QWidget *parent = nullptr);

    // The clock the spacing of the missing-address requests is measured with; tests move it by hand.
    void setClock(std::function<QDateTime()> clock);
    // What the line shows; empty when nothing.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Runs on every change of what it watches, as a rebuild: paces the requests and shows the state.
    void rebuild();
    // After the current turn of the event loop, while still alive: a foreground check.
    void scheduleIpRefresh();
    bool systemProxyOn() const;

    LineInUse *m_line;
    NetworkDetectionState m_detection;
    std::optional<QString> m_lastLine;
    std::optional<QString> m_refreshedLine;
    std::optional<QDateTime> m_refreshedAt;
    std::function<QDateTime()> m_clock;
    bool m_started = false;
    std::vector<Subscription> m_subscriptions;
};
