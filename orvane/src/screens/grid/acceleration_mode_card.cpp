/*
 * Shows the acceleration-mode card: two radio rows for rule and global mode, and a switch for the
 * tun setting, all redrawn from the patch config and the account cache. watch subscribes to both
 * cells and draws once straight away. Each refresh rebuilds the three delegates with fresh values
 * and handlers. An expired subscription dims the body to half opacity and lets mouse clicks pass
 * through it, and the handlers then return without writing.
 */
#include "screens/grid/acceleration_mode_card.h"

#include "app/guarded_zone.h"
#include "app/setup_controller_ext.h"
#include "providers/bff_refresh.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/account/subscription_expiry.h"
#include "screens/common/themed_label.h"
#include "screens/grid/grid_card_frame.h"
#include "widgets/common_button.h"
#include "widgets/list_controls.h"
#include "widgets/list_item.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// "推荐": label-small in the primary colour at 85 % on the primary container at 60 %.
QWidget *recommendedTitle()
{
    auto *title = new QWidget;
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *name = new ThemedLabel(QStringLiteral("智能分流"), TypeRole::bodyMedium,
                                 [](const ColorScheme &scheme) { return scheme.onSurface; });
    name->setWeight(QFont::Medium);
    row->addWidget(name);
    auto *chip = new ThemedLabel(QStringLiteral("推荐"), TypeRole::labelSmall, [](const ColorScheme &scheme) {
        QColor color = scheme.primary;
        color.setAlphaF(0.85);
        return color;
    });
    chip->setObjectName(QStringLiteral("recommendedChip"));
    // The style sheet fixes one colour, so the lambda reruns on each theme change. The connection
    // uses the chip as context, so it ends when the chip is destroyed.
    const auto paintChip = [chip] {
        QColor fill = Theme::current().scheme().primaryContainer;
        fill.setAlphaF(0.6);
        chip->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 4px; padding: 1px 6px;").arg(fill.name(QColor::HexArgb)));
    };
    paintChip();
    QObject::connect(&Theme::current(), &Theme::changed, chip, paintChip);
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(chip, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return title;
}

} // namespace

AccelerationModeCard::AccelerationModeCard(ProviderContainer &container, QWidget *parent) : LiveCard(container, parent)
{
    setObjectName(QStringLiteral("accelerationModeCard"));
    m_smart = new ListItem(recommendedTitle(), {.delegate = RadioDelegate{}});
    m_smart->setObjectName(QStringLiteral("accelerationSmartRow"));
    m_global = new ListItem(QStringLiteral("全域加速"), {.delegate = RadioDelegate{}});
    m_global->setObjectName(QStringLiteral("accelerationGlobalRow"));
    m_gameMode =
        new ListItem(QStringLiteral("游戏/增强模式"),
                     {.subtitle = QStringLiteral("解决游戏或特殊应用无法加速的问题"), .delegate = SwitchDelegate{}});
    m_gameMode->setObjectName(QStringLiteral("accelerationGameModeRow"));
    // No highlight: the rows take no keyboard focus.
    for (ListItem *row : {m_smart, m_global, m_gameMode})
        row->setFocusPolicy(Qt::NoFocus);
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    column->addWidget(m_smart);
    column->addWidget(m_global);
    column->addWidget(new Divider(16));
    column->addWidget(m_gameMode);
    // The effect starts disabled at full opacity and is enabled only while the card is blocked, so
    // the body is painted normally the rest of the time.
    m_dim = new QGraphicsOpacityEffect(m_body);
    m_dim->setOpacity(1.0);
    m_dim->setEnabled(false);
    m_body->setGraphicsEffect(m_dim);
    frameGridCard(this, m_body, Info{QStringLiteral("加速模式"), Icons::speed}, std::nullopt);
}

std::vector<Subscription> AccelerationModeCard::watch()
{
    // Generic so one handler fits both cells; the changed value is ignored because refresh reads
    // every cell again.
    const auto changed = [this](const auto &...) { refresh(); };
    std::vector<Subscription> subscriptions;
    subscriptions.push_back(
        container().listen(select(patchKelvoConfigProvider,
                                  [](const KelvoConfig &patch) { return std::pair(patch.mode, patch.tun.enable); }),
                           changed));
    subscriptions.push_back(container().listen(bffMeCacheProvider, changed));
    // Draws the current values now rather than waiting for the first change.
    refresh();
    return subscriptions;
}

void AccelerationModeCard::refresh()
{
    const KelvoConfig patch = container().read(patchKelvoConfigProvider);
    m_blocked = isSubscriptionExpired(container().read(bffMeCacheProvider));
    m_dim->setOpacity(m_blocked ? 0.5 : 1.0);
    m_dim->setEnabled(m_blocked);
    // Clicks pass through the body while it is blocked; the handlers' own m_blocked checks cover
    // any tap that still arrives.
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents, m_blocked);
    // Direct is shown on the smart row. For example, with mode direct, shown is the rule value, so
    // the smart radio appears selected.
    const int shown = int(patch.mode == Mode::direct ? Mode::rule : patch.mode);
    m_smart->setDelegate(
        RadioDelegate{.value = int(Mode::rule), .groupValue = shown, .onTap = [this] { choose(Mode::rule); }});
    m_global->setDelegate(
        RadioDelegate{.value = int(Mode::global), .groupValue = shown, .onTap = [this] { choose(Mode::global); }});
    m_gameMode->setDelegate(
        SwitchDelegate{.value = patch.tun.enable, .onChanged = [this](bool enable) { setGameMode(enable); }});
}

void AccelerationModeCard::choose(Mode mode)
{
    if (m_blocked)
        return;
    // A mode change goes through the setup controller, while the game mode below writes the patch
    // cell directly.
    runGuarded(SetupControllerExt::changeMode(mode));
}

void AccelerationModeCard::setGameMode(bool enable)
{
    if (m_blocked)
        return;
    // Writes only tun.enable. The listener on the mode and tun pair then redraws the switch with
    // the stored value.
    container().notifier(patchKelvoConfigProvider).update([enable](const KelvoConfig &patch) {
        return patch.copyWith([enable](KelvoConfig &next) { next.tun.enable = enable; });
    });
}
