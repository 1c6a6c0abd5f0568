/*
 * Holds the process-wide state and its ordered start-up. init reads the core digest, sets the
 * accent colour, then builds the provider container from the application-state and stored-settings
 * overrides, loads the profiles and the localization. handleStart and handleStop share startTime:
 * stopping clears it, and a start still waiting on the listener checks it before starting the
 * tick. The feedback methods route dialogs, notices and the error overlay to a surface held
 * through a QPointer. They drop or throw when that surface is missing.
 */
#include "app/global_state.h"

#include "app/app_locale.h"
#include "app/guarded_zone.h"

#include "app/script_evaluator.h"
#include "app/stored_settings.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/error_text.h"
#include "common/preferences.h"
#include "core/core_controller.h"
#include "core/helper_service_client.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "models/app_state.h"
#include "providers/app_state_overrides.h"
#include "providers/config_overrides.h"
#include "providers/profiles_provider.h"
#include "providers/provider_container.h"
#include "services/user_facing_error.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

#include <stdexcept>

namespace {

Brightness platformBrightness()
{
    // Without a GUI application there is no palette to read, so the result defaults to light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Brightness::light;
    // A window colour of lightness below 128 counts as dark; for example 40 is dark and 200 is
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark : Brightness::light;
}

// The profiles as read carry the orders 0, 1, 2, ... of their positions.
bool numberedByPosition(const QList<Profile> &profiles)
{
    // An empty list counts as numbered and needs no reorder.
    for (int position = 0; position < profiles.size(); ++position) {
        if (profiles[position].order != position)
            return false;
    }
    return true;
}

} // namespace

GlobalState::GlobalState() : m_tick(std::make_unique<UpdateTick>()) {}

GlobalState &globalState()
{
    // Created on the first call and never deleted, so it lives until the process ends.
    static GlobalState *state = new GlobalState;
    return *state;
}

QCoro::Task<std::unique_ptr<ProviderContainer>> GlobalState::init(int version)
{
    // Either field being set means init already ran, so a second call throws before changing
    // anything.
    if (!coreSHA256.isEmpty() || packageInfo)
        throw std::logic_error("the global state is initialised once per process");
    coreSHA256 = HelperServiceClient::builtInCoreSha256();
    initPending = false;
    crashTestEnabled = false;
    initDynamicColor();
    // The digest and flags above are set before initData, so they hold even if reading the data
    // throws.
    co_return co_await initData(version);
}

void GlobalState::initDynamicColor()
{
    // No platform here offers a core palette or an accent colour to read without a desktop portal; the default
    // seed keeps the colour scheme defined.
    accentColor = QColor::fromRgba(defaultAccentColor);
}

QCoro::Task<std::unique_ptr<ProviderContainer>> GlobalState::initData(int version)
{
    AppState appState;
    appState.brightness = platformBrightness();
    appState.version = version;
    std::vector<Override> overrides = buildAppStateOverrides(appState);
    packageInfo = currentPackageInfo();

    const Config config = co_await readStoredSettings(preferences(), database(), appPath().homeDirPath());
    // Config overrides go after the application-state ones in the same list handed to the
    // container.
    for (Override &item : buildConfigOverrides(config))
        overrides.push_back(std::move(item));
    auto container = std::make_unique<ProviderContainer>(overrides);

    const QList<Profile> profiles = co_await database().profilesDao().all();
    // A table already numbered by position needs no write, which would wait for the disk before the first frame.
    if (numberedByPosition(profiles))
        container->notifier(profilesProvider).setState(profiles);
    else
        co_await container->notifier(profilesProvider).setAndReorder(profiles);

    // The stored locale setting decides the localization, with the system locale passed as the
    // other input.
    AppLocalizations::load(localeForSetting(config.appSettingProps.locale, LocaleId::fromQLocale(QLocale::system())));
    co_return container;
}

QCoro::Task<void> GlobalState::handleStart(QList<UpdateTick::Task> tasks)
{
    // Only the first start sets the time; repeated starts keep the earliest one.
    if (!startTime)
        startTime = QDateTime::currentDateTime();
    co_await coreController().startListener();
    // Stopped, or the core lost, while the listener was being started: nothing runs that the tick could follow.
    if (!startTime || !coreController().isCompleted())
        co_return;
    runGuarded(m_tick->start(std::move(tasks)));
}

QCoro::Task<void> GlobalState::handleStop()
{
    // Cleared before awaiting, so a handleStart still waiting on its listener sees the stop.
    startTime.reset();
    co_await coreController().stopListener();
    m_tick->stop();
}

UpdateTick &GlobalState::updateTick()
{
    return *m_tick;
}

void GlobalState::setFeedbackSurface(FeedbackSurface *surface)
{
    m_feedback = surface;
}

FeedbackSurface *GlobalState::feedbackSurface() const
{
    // The QPointer turns null when the surface object is destroyed, so callers get nullptr rather
    // than a dangling pointer.
    return m_feedback;
}

FeedbackSurface &GlobalState::requireFeedbackSurface() const
{
    if (!m_feedback)
        throw std::logic_error("no feedback surface to show a dialog on");
    return *m_feedback;
}

QCoro::Task<std::optional<bool>> GlobalState::showMessage(QString message, std::optional<QString> title,
                                                          bool cancelable, Qt::TextFormat format)
{
    FeedbackSurface &surface = requireFeedbackSurface();
    // A missing title becomes an empty string, which the surface treats as the usual title.
    co_return co_await surface.showMessage(std::move(message), title.value_or(QString()), cancelable, format);
}

void GlobalState::showNotifier(const QString &text, std::optional<MessageAction> action,
                               std::chrono::milliseconds duration)
{
    // Notices are silently dropped when no surface is installed yet.
    if (text.isEmpty() || !m_feedback)
        return;
    m_feedback->showNotice(text, std::move(action), duration);
}

void GlobalState::showErrorNotifier(std::exception_ptr error, std::function<void()> onRetry, const QString &source)
{
    const QString text = userFacingErrorMessage(error);
    if (text.isEmpty())
        return;
    if (!source.isEmpty()) {
        // Logs both the raw error text and the user text. showErrorNotifierMessage then logs again
        // under the same source.
        commonPrint().log(
            QStringLiteral("showErrorNotifier source=%1 raw=%2 user=%3").arg(source, errorText(error), text),
            LogLevel::warning);
    }
    showErrorNotifierMessage(text, std::move(onRetry), source);
}

void GlobalState::showErrorNotifierMessage(const QString &message, std::function<void()> onRetry, const QString &source)
{
    if (message.isEmpty())
        return;
    if (!source.isEmpty()) {
        commonPrint().log(QStringLiteral("showErrorNotifierMessage source=%1 message=%2").arg(source, message),
                          LogLevel::warning);
    }
    if (m_feedback)
        m_feedback->showErrorOverlay(message, std::move(onRetry));
}

void GlobalState::showBffImportError(std::exception_ptr error, const QString &stack, std::function<void()> onRetry)
{
    // The error and its stack are always logged. The user sees a fixed message, and the source
    // passed also logs it.
    commonPrint().log(QStringLiteral("BFF 导入失败: %1").arg(errorText(error)), LogLevel::warning);
    commonPrint().log(stack, LogLevel::warning);
    showErrorNotifierMessage(QStringLiteral("云端线路同步失败，请稍后重试"), std::move(onRetry),
                             QStringLiteral("state.showBffImportError"));
}

QCoro::Task<Json> GlobalState::handleEvaluate(QString script, Json &config)
{
    return evaluateOverrideScript(std::move(script), config);
}
