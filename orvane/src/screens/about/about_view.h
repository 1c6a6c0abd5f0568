#pragma once

// The about page: the application's icon, name and version. Five quick taps on them switch the stored
// developer-mode setting on (read only by the developer options page's switch) and show a notice.

#include "common/notice_timers.h"

#include <QWidget>

#include <memory>

class ProviderContainer;

class AboutView : public QWidget
{
    Q_OBJECT
public:
    // `timers` time the gesture's taps.
    explicit AboutView(ProviderContainer &container,
                       std::unique_ptr<NoticeTimers> timers = std::make_unique<EventLoopNoticeTimers>(),
                       QWidget *parent = nullptr);

Q_SIGNALS:
    void developerModeEnabled();

private:
    void enableDeveloperMode();

    ProviderContainer &m_container;
};
