#pragma once

// The top-level widget of the start-up benchmark's yardsticks: reports its first frame the way Orvane does.

#include "common/first_frame_report.h"

#include <QEvent>
#include <QWidget>

class ReportingWindow : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            first_frame_report::reportWhenPainted(this, {});
        }
        return handled;
    }

private:
    bool m_reported = false;
};
