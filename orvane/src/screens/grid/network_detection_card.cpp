/*
 * Shows the exit-address state from networkDetectionProvider in a fixed-height card. The left
 * label holds a country flag emoji or an icon glyph, the middle holds a title and an info button
 * that opens a message, and the right side holds a fade box with the address, a loading circle or
 * an empty widget. The listener fires immediately, so the current state is shown during
 * construction. showState caches the last trailing kind and address, so repeated states only
 * refresh the left label. A theme change clears that cache so the right child is rebuilt.
 * Exit-address detection starts once, on first show.
 */
#include "screens/grid/network_detection_card.h"

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "common/layout_constants.h"
#include "l10n/app_localizations.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "screens/common/exit_address_start.h"
#include "widgets/animated_boxes.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/country_emoji.h"
#include "widgets/emoji_text.h"
#include "widgets/empty_states.h"
#include "widgets/text_style.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr char16_t networkCheckIcon = 0xE640;

TextStyle mutedStyle(TypeRole role)
{
    // The colour and font are read from the current theme when this is called, so the title gets
    // the colours of the theme active at construction.
    return TextStyleExtension::withColor(Theme::current().text(role), Theme::current().scheme().onSurfaceVariant);
}

} // namespace

NetworkDetectionCard::NetworkDetectionCard(QWidget *parent)
    : QWidget(parent), m_leading(new QLabel), m_trailing(new FadeThroughBox(nullptr, Qt::AlignRight | Qt::AlignVCenter))
{
    setObjectName(QStringLiteral("networkDetectionCard"));
    m_leading->setObjectName(QStringLiteral("networkDetectionLeading"));
    // Plain text keeps the emoji or glyph from being parsed as rich text.
    m_leading->setTextFormat(Qt::PlainText);
    m_trailing->setObjectName(QStringLiteral("networkDetectionTrailing"));
    auto *title = new TooltipText(QStringLiteral("当前IP地址"), mutedStyle(TypeRole::titleSmall));
    title->setObjectName(QStringLiteral("networkDetectionTitle"));
    auto *info = new IconButton(Icons::info);
    info->setObjectName(QStringLiteral("networkDetectionInfo"));
    info->setCompact(true);
    info->setToolTip(appLocalizations().tip());
    // The lambda captures nothing, so the message coroutine doesn't touch the card after the
    // click.
    connect(info, &QAbstractButton::clicked, this, [] {
        runGuarded([]() -> QCoro::Task<void> {
            co_await globalState().showMessage(appLocalizations().detectionTip(), appLocalizations().tip(), false);
        }());
    });

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(baseInfoEdgeInsets().toMargins());
    row->setSpacing(0);
    row->addWidget(m_leading);
    row->addSpacing(8);
    row->addWidget(title, 0);
    row->addSpacing(4);
    row->addWidget(info);
    row->addSpacing(12);
    row->addWidget(m_trailing, 1);
    auto *card = new CommonCard(content, {});
    card->setObjectName(QStringLiteral("networkDetectionSurface"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    // The height comes from cardHeight in the header (92), whatever the content asks for.
    setFixedHeight(cardHeight);

    // FireImmediately makes showState run here with the current state, before the card is shown;
    // the subscription is held for the card's lifetime in m_subscriptions.
    m_subscriptions.push_back(appRef().listen(
        networkDetectionProvider, [this](const NetworkDetectionState &state) { showState(state); },
        FireImmediately::yes));
    connect(&Theme::current(), &Theme::changed, this, [this] {
        // Emptying the cached kind makes the equality check in showState fail, so the right child
        // is rebuilt with the new theme's colours instead of keeping the old ones.
        m_shownTrailing.reset();
        showState(m_state);
    });
}

void NetworkDetectionCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // std::exchange returns the old flag, so only the first show starts detection; later hide and
    // show cycles do not restart it.
    if (std::exchange(m_started, true))
        return;
    startExitAddressAfterFrame(this);
}

void NetworkDetectionCard::showState(const NetworkDetectionState &state)
{
    // The state is kept so that retheme and the theme-change handler can replay it.
    m_state = state;
    // This runs before the early return, so the flag or icon is refreshed on every state, even
    // when the right side is unchanged.
    retheme();
    // An address wins over the checking flag: with ipInfo set and isCheckingIpInfo true, the kind
    // is address; with neither, the kind is none.
    const Trailing trailing = state.ipInfo             ? Trailing::address
                              : state.isCheckingIpInfo ? Trailing::checking
                                                       : Trailing::none;
    const QString address = state.ipInfo ? state.ipInfo->ip : QString();
    // Both the kind and the address must match. On the first call, or after a theme change,
    // m_shownTrailing is empty and never equals a kind.
    if (m_shownTrailing == trailing && m_shownAddress == address)
        return;
    m_shownTrailing = trailing;
    m_shownAddress = address;
    QWidget *child = nullptr;
    switch (trailing) {
    case Trailing::address: {
        // Light body-medium text in onSurface, one size step up.
        TextStyle style = TextStyleExtension::adjustSize(
            TextStyleExtension::toLight(TextStyleExtension::withColor(Theme::current().text(TypeRole::bodyMedium),
                                                                      Theme::current().scheme().onSurface)),
            1);
        child = new TooltipText(address, style);
        child->setObjectName(QStringLiteral("networkDetectionAddress"));
        break;
    }
    case Trailing::checking: {
        auto *loading = new CommonCircleLoading;
        loading->setFixedSize(20, 20);
        child = loading;
        child->setObjectName(QStringLiteral("networkDetectionLoading"));
        break;
    }
    case Trailing::none:
        // With no state, the right side gets an empty placeholder widget rather than no child.
        child = new QWidget;
        break;
    }
    m_trailing->setChild(child);
}

void NetworkDetectionCard::retheme()
{
    // With an address, the label shows the country's flag in the emoji font. The style sheet is
    // cleared so the icon colour from the other branch does not stay on it.
    if (m_state.ipInfo) {
        QFont flagFont = Theme::current().text(TypeRole::titleMedium).font;
        flagFont.setFamilies({emojiFontFamily()});
        m_leading->setFont(flagFont);
        m_leading->setStyleSheet(QString());
        m_leading->setText(countryCodeToEmoji(m_state.ipInfo->countryCode));
    } else {
        // Without an address, the label shows the networkCheckIcon glyph at size 20, coloured
        // through a style sheet with the alpha channel included.
        m_leading->setFont(Theme::iconFont(20));
        m_leading->setStyleSheet(
            QStringLiteral("color: %1;").arg(Theme::current().scheme().onSurfaceVariant.name(QColor::HexArgb)));
        m_leading->setText(QString(QChar(networkCheckIcon)));
    }
}
