/*
 * One-row grid cards that pair a switch with a sheet of related settings. Each card gets a Setting
 * record with its title, icon, a watch function, a writer and an item factory. tunButton,
 * systemProxyButton and vpnButton fill that record. Pressing the card opens a sheet built from the
 * items. Clicking the switch writes the new value, and only the TUN card then asks for admin
 * rights through a grant coroutine. If the grant is refused, the value is written back off and a
 * failure line replaces the options text. watch keeps the switch in sync with the provider.
 */
#include "screens/grid/quick_setting_cards.h"

#include "app/core_lifecycle.h"
#include "app/guarded_zone.h"
#include "l10n/app_localizations.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/grid/grid_card_frame.h"
#include "screens/grid/network_setting_items.h"
#include "widgets/list_controls.h"
#include "widgets/list_item.h"
#include "widgets/sheets.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr char16_t stackedLineChartIcon = 0xF22B;
constexpr char16_t shuffleIcon = 0xE043;

// Light titleSmall text in onSurface, two size steps down. It is read from the current theme on
// each call.
TextStyle optionsStyle()
{
    const Theme &theme = Theme::current();
    return TextStyleExtension::adjustSize(TextStyleExtension::toLight(TextStyleExtension::withColor(
                                              theme.text(TypeRole::titleSmall), theme.scheme().onSurface)),
                                          -2);
}

template <class P, class F>
auto watchField(const P &provider, F field)
{
    // The provider is captured by reference, so it must outlive the returned function.
    return [&provider, field](ProviderContainer &container, std::function<void(bool)> show) {
        return container.listen(select(provider, field), std::move(show), FireImmediately::yes);
    };
}

} // namespace

QuickSettingCard::QuickSettingCard(ProviderContainer &container, Setting setting, const QString &name, QWidget *parent)
    : LiveCard(container, parent), m_setting(std::move(setting)), m_switch(new CommonSwitch(false)),
      m_options(new TooltipText(appLocalizations().options(), optionsStyle())), m_failure(new QLabel)
{
    setObjectName(name);
    m_switch->setObjectName(name + QStringLiteral("Switch"));
    m_failure->setObjectName(name + QStringLiteral("Failure"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->hide();
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 4, 12, 8);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_options);
    texts->addWidget(m_failure);
    row->addLayout(texts, 1);
    row->addWidget(m_switch);
    CommonCard *card = frameGridCard(this, content, Info{m_setting.title, m_setting.icon}, 1);
    card->setOnPressed([this] {
        // The QPointer is passed as a parameter, so it is copied into the coroutine frame, and a
        // card destroyed before the sheet opens is skipped. A lambda capture would not survive the
        // coroutine in the same way.
        runGuarded([](QPointer<QuickSettingCard> self) -> QCoro::Task<void> {
            if (self)
                co_await self->openSheet();
        }(this));
    });
    // By the time clicked fires, isChecked already holds the new position.
    connect(m_switch, &QAbstractButton::clicked, this, [this] { runGuarded(switchTo(m_switch->isChecked())); });
    // A visible failure is restyled for the new theme; a hidden one stays hidden.
    connect(&Theme::current(), &Theme::changed, this, [this] { showFailure(!m_failure->isHidden()); });
}

QuickSettingCard *QuickSettingCard::tunButton(ProviderContainer &container, QWidget *parent)
{
    auto *card = new QuickSettingCard(
        container,
        {.title = appLocalizations().tun(),
         .icon = stackedLineChartIcon,
         .watch = watchField(patchKelvoConfigProvider, [](const KelvoConfig &patch) { return patch.tun.enable; }),
         .write = &NetworkSettingWrites::setTunEnable,
         .items =
             [](ProviderContainer &c) {
                 return QList<QWidget *>{makeTunItem(c), makeTunStackItem(c)};
             }},
        QStringLiteral("tunButton"), parent);
    // Only the TUN card sets a grant; the other cards switch without asking.
    card->setGrant([]() -> QCoro::Task<bool> {
        // The helper service's request path of the controller; a restart that takes over counts as granted.
        const Result<bool> granted = co_await CoreControllerExt::requestAdmin(true);
        // A failed request counts as granted. A successful one counts only if its data is true, so
        // a success with no data counts as refused.
        co_return !granted.isSuccess() || granted.data.value_or(false);
    });
    return card;
}

QuickSettingCard *QuickSettingCard::systemProxyButton(ProviderContainer &container, QWidget *parent)
{
    return new QuickSettingCard(container,
                                {.title = appLocalizations().systemProxy(),
                                 .icon = shuffleIcon,
                                 .watch = watchField(networkSettingProvider, &NetworkProps::systemProxy),
                                 .write = &NetworkSettingWrites::setSystemProxy,
                                 .items =
                                     [](ProviderContainer &c) {
                                         return QList<QWidget *>{makeSystemProxyItem(c), makeBypassDomainItem(c)};
                                     }},
                                QStringLiteral("systemProxyButton"), parent);
}

QuickSettingCard *QuickSettingCard::vpnButton(ProviderContainer &container, QWidget *parent)
{
    return new QuickSettingCard(
        container,
        {.title = QStringLiteral("VPN"),
         .icon = stackedLineChartIcon,
         .watch = watchField(vpnSettingProvider, &VpnProps::enable),
         .write = &NetworkSettingWrites::setVpnEnable,
         .items =
             [](ProviderContainer &c) {
                 return QList<QWidget *>{makeVpnItem(c), makeVpnSystemProxyItem(c), makeTunStackItem(c)};
             }},
        QStringLiteral("vpnButton"), parent);
}

QString QuickSettingCard::failureText() const
{
    return m_failure->isHidden() ? QString() : m_failure->text();
}

QCoro::Task<QVariant> QuickSettingCard::openSheet()
{
    ProviderContainer &c = container();
    // The Setting is copied so the sheet builder does not reach back into the card. The container
    // reference must outlive the sheet.
    const Setting setting = m_setting;
    return showSheet(this, [&c, setting](SheetType type) {
        // Items are built fresh each time the sheet is shown, and they live only as long as it
        // does.
        auto *body = generateListView({generateSection(setting.items(c))});
        auto *sheet = new AdaptiveSheetScaffold(type, body, setting.title);
        sheet->setObjectName(QStringLiteral("quickSettingSheet"));
        return sheet;
    });
}

std::vector<Subscription> QuickSettingCard::watch()
{
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(m_setting.watch(container(), [this](bool on) {
        m_switch->setChecked(on);
        // Turning off from outside also hides any earlier failure.
        if (!on)
            showFailure(false);
    }));
    return subscriptions;
}

QCoro::Task<void> QuickSettingCard::switchTo(bool on)
{
    // The card may be destroyed while the grant is awaited, so it is checked afterwards through
    // this pointer.
    QPointer<QuickSettingCard> self(this);
    ProviderContainer &c = container();
    // The writer and container are taken before the await, so the refusal path does not need the
    // card.
    const auto write = m_setting.write;
    write(c, on);
    // Switching off, or a card without a grant, ends after the write.
    if (!on || !m_grant)
        co_return;
    // An earlier failure is cleared before asking again.
    showFailure(false);
    const bool granted = co_await m_grant();
    if (granted)
        co_return;
    // Refused: the setting goes back off, so that no later push asks again, and the card says why.
    write(c, false);
    if (self)
        self->showFailure(true);
}

void QuickSettingCard::showFailure(bool failed)
{
    // The failure line and the options text swap places.
    m_failure->setVisible(failed);
    m_options->setVisible(!failed);
    if (!failed)
        return;
    // The failure text is tunDesc, in the options style with the theme's error colour.
    m_failure->setText(appLocalizations().tunDesc());
    TextStyle style = optionsStyle();
    m_failure->setFont(style.font);
    m_failure->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::current().scheme().error.name()));
}
