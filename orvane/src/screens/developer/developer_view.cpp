/*
 * Builds the developer page: a switch row bound to the stored developer-mode setting, and a
 * section of action rows, each starting its work on a tap. The switch writes through the settings
 * notifier and is redrawn by a listener on that same field, so its shown value follows the setting
 * rather than its own taps. The crash and clear actions run as guarded coroutines that ask for
 * confirmation first and do not touch the page afterwards.
 */
#include "screens/developer/developer_view.h"

#include "app/data_management.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/system_controller_ext.h"
#include "common/utils.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/selection.h"
#include "providers/settings_providers.h"
#include "screens/auth/login_page.h"
#include "widgets/common_card.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/status_manager.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

void storeDeveloperMode(ProviderContainer &container, bool on)
{
    // Only the developerMode field is set inside copyWith's edit.
    container.notifier(appSettingProvider).update([on](const AppSettingProps &props) {
        return props.copyWith([on](AppSettingProps &next) { next.developerMode = on; });
    });
}

SwitchDelegate developerModeSwitch(ProviderContainer &container, bool on)
{
    // The handler holds the container by reference, so the row must not outlive it.
    return SwitchDelegate{.value = on, .onChanged = [&container](bool value) { storeDeveloperMode(container, value); }};
}

ListItem *entry(const QString &title, const QString &name, std::function<void()> onTap)
{
    auto *item = new ListItem(title, ListItem::Options{.onTap = std::move(onTap)});
    item->setObjectName(name);
    return item;
}

} // namespace

DeveloperView::DeveloperView(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("developerView"));
    const AppLocalizations &texts = appLocalizations();
    m_switch = new ListItem(texts.developerMode(),
                            ListItem::Options{.delegate = developerModeSwitch(
                                                  container, container.read(appSettingProvider).developerMode)});
    m_switch->setObjectName(QStringLiteral("developerModeItem"));
    // The about page's gesture and this switch write the one setting; the switch shows every change.
    m_developerMode = container.listen(select(appSettingProvider, &AppSettingProps::developerMode), [this](bool on) {
        m_switch->setDelegate(developerModeSwitch(m_container, on));
    });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(new CommonCard(m_switch, {.type = CommonCardType::filled, .radius = 18.0}));
    column->addWidget(buildOptions());
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // With no fill of its own, the viewport lets the scaffold's background show through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BaseScaffold(texts.developerMode(), {}, scroll, this));
}

QWidget *DeveloperView::buildOptions()
{
    const AppLocalizations &texts = appLocalizations();
    QList<QWidget *> entries{
        entry(texts.messageTest(), QStringLiteral("messageTestEntry"),
              [this] { showNotifier(this, appLocalizations().messageTestTip()); }),
        entry(texts.logsTest(), QStringLiteral("logsTestEntry"), [this] { addTestLogs(m_container); })};
    // Read once, when the page is built; a later change to the flag does not add or remove the
    // row.
    if (globalState().crashTestEnabled)
        entries.append(
            entry(texts.crashTest(), QStringLiteral("crashTestEntry"), [] { runGuarded(confirmAndCrash()); }));
    entries.append(entry(texts.clearData(), QStringLiteral("clearDataEntry"), [] { runGuarded(confirmAndClear()); }));
    // Started without waiting and without feedback; a failure reaches the uncaught-error handler.
    entries.append(entry(texts.pruneCache(), QStringLiteral("pruneCacheEntry"),
                         [this] { runGuarded(DataManagement::shakingStore(m_container)); }));
    entries.append(entry(QStringLiteral("BFF 登录"), QStringLiteral("developerSignInEntry"), [this] {
        // Nothing happens if the view has no navigator above it.
        if (Navigator *navigator = Navigator::of(this))
            QCoro::connect(navigator->push(new LoginPage), this, [](QVariant) {});
    }));
    return generateSectionV2(entries, texts.options());
}

void DeveloperView::addTestLogs(ProviderContainer &container)
{
    FixedList<Log> held = container.read(logsProvider);
    for (int index = 0; index < testLogLines; ++index)
        held.add(Log{LogLevel::info, QStringLiteral("[%1]").arg(index) + utils().generateRandomString()});
}

QCoro::Task<> DeveloperView::confirmAndCrash()
{
    const std::optional<bool> confirmed =
        co_await globalState().showMessage(appLocalizations().confirmForceCrashCore());
    // A dismissed dialog gives nullopt and counts the same as false: nothing runs.
    if (confirmed == true)
        co_await coreController().crash();
}

QCoro::Task<> DeveloperView::confirmAndClear()
{
    const std::optional<bool> confirmed = co_await globalState().showMessage(appLocalizations().confirmClearAllData());
    if (confirmed == true)
        co_await DataManagement::handleClear([] { runGuarded(systemControllerExt().handleExit()); });
}
