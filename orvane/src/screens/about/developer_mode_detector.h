#pragma once

// The about page's hidden gesture: five taps on its child, each within a second of the one before, run the
// enable action; a pause of a second or more starts the count again. Every further series of five runs it again.

#include "common/notice_timers.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DeveloperModeDetector : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tapsToEnable = 5;
    static constexpr std::chrono::seconds tapWindow{1};

    DeveloperModeDetector(QWidget *child, std::function<void()> onEnable,
                          std::unique_ptr<NoticeTimers> timers = std::make_unique<EventLoopNoticeTimers>(),
                          QWidget *parent = nullptr);
    ~DeveloperModeDetector() override;

    void tap();
    int count() const
    {
        return m_count;
    }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void resetCounter();

    std::function<void()> m_onEnable;
    std::unique_ptr<NoticeTimers> m_timers;
    std::optional<int> m_resetTimer;
    int m_count = 0;
};
