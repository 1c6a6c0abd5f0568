#pragma once

// Where the user is shown what the controller and the screens have to say: message dialogs, notices and the error
// overlay. The widget side implements it over the main window and installs it in the global state, so that this
// layer needs no widgets.

#include "models/common_message.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class FeedbackSurface : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A message dialog: true when confirmed, false when cancelled, none when dismissed otherwise. An empty title
    // stands for the usual one.
    virtual QCoro::Task<std::optional<bool>> showMessage(QString message, QString title, bool cancelable,
                                                         Qt::TextFormat format) = 0;
    // A notice, on screen for `duration` once the notices before it have gone.
    virtual void showNotice(const QString &text, std::optional<MessageAction> action,
                            std::chrono::milliseconds duration) = 0;
    // The error overlay with `message`, in place of the one on screen; with a retry button when `onRetry` is given.
    virtual void showErrorOverlay(const QString &message, std::function<void()> onRetry) = 0;
};
