#pragma once

// The process-wide state object: the expected digest of the core, the package information, the accent colour,
// the proxy's start time and update tick, the last setup pushed to the core, the override-script evaluator, and
// the feedback funnel through which the controller and the screens show dialogs, notices and the error overlay on
// the surface the widget side installs.
// User-interface thread only.

#include "app/feedback_surface.h"
#include "app/package_info.h"
#include "app/update_tick.h"
#include "common/json.h"
#include "models/setup_state.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;

class GlobalState
{
public:
    static constexpr quint32 defaultAccentColor = 0xFF5B41E1;

    GlobalState(const GlobalState &) = delete;
    GlobalState &operator=(const GlobalState &) = delete;

    // The ordered start-up up to the container: digest, accent colour, the initial application state, the stored
    // settings, the container, the profiles, the localization. Runs once; throws what stopped it.
    QCoro::Task<std::unique_ptr<ProviderContainer>> init(int version);

    // The proxy began to run: keeps the earliest start time, starts the core's listener, then the tick.
    QCoro::Task<void> handleStart(QList<UpdateTick::Task> tasks);
    QCoro::Task<void> handleStop();
    UpdateTick &updateTick();

    // Where dialogs, notices and the error overlay go: the main window's surface, installed by the widget side.
    // None until then, and none again once the surface is gone.
    void setFeedbackSurface(FeedbackSurface *surface);
    FeedbackSurface *feedbackSurface() const;

    // A message dialog; true when confirmed, false when cancelled, none when dismissed otherwise. Throws
    // std::logic_error when there is no surface. The message is plain text unless `format` says otherwise.
    QCoro::Task<std::optional<bool>> showMessage(QString message, std::optional<QString> title = std::nullopt,
                                                 bool cancelable = true, Qt::TextFormat format = Qt::PlainText);
    // Nothing when the text is empty or there is no surface.
    void showNotifier(const QString &text, std::optional<MessageAction> action = std::nullopt,
                      std::chrono::milliseconds duration = std::chrono::seconds(3));
    // The error overlay with the error's user-facing text; nothing when that is empty. A non-empty `source` logs
    // the error with it.
    void showErrorNotifier(std::exception_ptr error, std::function<void()> onRetry = {}, const QString &source = {});
    // The error overlay with `message`; logged with a non-empty `source`, shown only when there is a surface.
    void showErrorNotifierMessage(const QString &message, std::function<void()> onRetry = {},
                                  const QString &source = {});
    void showBffImportError(std::exception_ptr error, const QString &stack, std::function<void()> onRetry = {});

    QCoro::Task<Json> handleEvaluate(QString script, Json &config);

    QString coreSHA256;
    bool initPending = true;
    // Offers the developer options' crash test; off from init on, so never after a normal start.
    bool crashTestEnabled = true;
    std::optional<PackageInfo> packageInfo;
    QColor accentColor;
    bool initialStatusPending = true;
    std::optional<QDateTime> startTime;
    std::optional<SetupState> lastSetupState;

private:
    GlobalState();
    friend GlobalState &globalState();

    void initDynamicColor();
    QCoro::Task<std::unique_ptr<ProviderContainer>> initData(int version);

    FeedbackSurface &requireFeedbackSurface() const;

    std::unique_ptr<UpdateTick> m_tick;
    QPointer<FeedbackSurface> m_feedback;
};

GlobalState &globalState();
