#pragma once

// The process-wide state object: the expected digest of the core, the package information, the accent colour,
// the proxy's start time and update tick, the last setup pushed to the core, the override-script evaluator, and
// the feedback funnel through which the controller and the screens show dialogs, notices and the error overlay.
// User-interface thread only.

#include "app/package_info.h"
#include "app/update_tick.h"
#include "common/json.h"
#include "models/setup_state.h"
#include "widgets/center_error_overlay.h"
#include "widgets/status_manager.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;

// The earlier name of a notice's action, for callers that still spell it so.
namespace NoticeQueue {
using Action = MessageAction;
}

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

    // The root navigator: dialogs and the error overlay cover its window; notices go to the status manager above it.
    void setNavigator(QWidget *navigator);
    QWidget *navigator() const;

    // A message dialog; true when confirmed, false when cancelled, none when dismissed otherwise. Throws
    // std::logic_error when there is no navigator. The message is plain text unless `format` says otherwise.
    QCoro::Task<std::optional<bool>> showMessage(QString message, std::optional<QString> title = std::nullopt,
                                                 bool cancelable = true, Qt::TextFormat format = Qt::PlainText);
    // Nothing when the text is empty or no status manager is above the navigator.
    void showNotifier(const QString &text, std::optional<MessageAction> action = std::nullopt,
                      std::chrono::milliseconds duration = std::chrono::seconds(3));
    void showErrorNotifier(std::exception_ptr error, std::function<void()> onRetry = {}, const QString &source = {});
    void showErrorNotifierMessage(const QString &message, std::function<void()> onRetry = {},
                                  const QString &source = {});
    // Shows `dialog` (a CommonDialog or any widget) modally over the navigator's window; yields the value it is
    // closed with, none when dismissed. Throws std::logic_error when there is no navigator.
    QCoro::Task<std::optional<QVariant>> showCommonDialog(QWidget *dialog);
    void showBffImportError(std::exception_ptr error, const QString &stack, std::function<void()> onRetry = {});
    // The error overlay on screen, if any.
    CenterErrorOverlay *errorOverlay() const;
    // The status manager the notices go to, if any.
    StatusManager *notices() const;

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

    QWidget *requireNavigator() const;

    std::unique_ptr<UpdateTick> m_tick;
    QPointer<QWidget> m_navigator;
    QPointer<CenterErrorOverlay> m_errorOverlay;
};

GlobalState &globalState();
