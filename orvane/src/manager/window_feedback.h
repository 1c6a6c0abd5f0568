#pragma once

// The feedback surface of the main window: message dialogs and the error overlay cover the navigator's window, one
// error overlay at a time; notices go to the status manager of that window. A child of the navigator, it goes with
// it.

#include "app/feedback_surface.h"

#include <QPointer>

class CenterErrorOverlay;
class QWidget;
class StatusManager;

class WindowFeedback : public FeedbackSurface
{
    Q_OBJECT
public:
    explicit WindowFeedback(QWidget *navigator);

    // The global state's surface when it is a window's, else none.
    static WindowFeedback *installed();

    QCoro::Task<std::optional<bool>> showMessage(QString message, QString title, bool cancelable,
                                                 Qt::TextFormat format) override;
    // Nothing when no status manager is above the navigator.
    void showNotice(const QString &text, std::optional<MessageAction> action,
                    std::chrono::milliseconds duration) override;
    void showErrorOverlay(const QString &message, std::function<void()> onRetry) override;

    // The widget the surface was made over: the root's navigator in the application.
    QWidget *navigator() const;
    // The error overlay on screen, if any.
    CenterErrorOverlay *errorOverlay() const;
    // The status manager the notices go to, if any.
    StatusManager *notices() const;

private:
    QWidget *m_navigator;
    QPointer<CenterErrorOverlay> m_errorOverlay;
};
