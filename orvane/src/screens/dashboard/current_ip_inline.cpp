/*
 * Shows the exit address and paces the requests for a new check. rebuild runs on each change to
 * the detection state, the system-proxy setting or the line in use. It keeps the last line and the
 * last missing-address request in its members and may queue a check, and sizeHint and paintEvent
 * then draw from the same copied detection state. While the system proxy is off those members are
 * cleared and nothing is asked for.
 */
#include "screens/dashboard/current_ip_inline.h"

#include "app/app_controller.h"
#include "app/groups_refresh.h"
#include "app/guarded_zone.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/exit_address_start.h"
#include "screens/lines/line_in_use.h"
#include "widgets/country_emoji.h"
#include "widgets/emoji_text.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

const QString checkingText = QStringLiteral("正在验证出口 IP...");
const QString addressPrefix = QStringLiteral("当前ip：");
constexpr int flagGap = 6;

QFont lineFont()
{
    return Theme::current().text(TypeRole::bodySmall).font;
}

} // namespace

CurrentIpInline::CurrentIpInline(QWidget *parent)
    : QWidget(parent), m_line(new LineInUse(appRef(), ProxiesControllerExt::brandGroupName, this)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("currentIpInline"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ProviderContainer &container = appRef();
    m_detection = container.read(networkDetectionProvider);
    // The state is copied in here, so painting and sizing read this copy and not the provider.
    m_subscriptions.push_back(container.listen(networkDetectionProvider, [this](const NetworkDetectionState &state) {
        m_detection = state;
        rebuild();
    }));
    m_subscriptions.push_back(
        container.listen(select(networkSettingProvider, &NetworkProps::systemProxy), [this](bool) { rebuild(); }));
    connect(m_line, &LineInUse::changed, this, &CurrentIpInline::rebuild);
    // A theme change can change the font size, hence the new geometry.
    connect(&Theme::current(), &Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
    rebuild();
}

void CurrentIpInline::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

bool CurrentIpInline::systemProxyOn() const
{
    return appRef().read(networkSettingProvider).systemProxy;
}

void CurrentIpInline::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // std::exchange lets only the first showing start the exit-address check.
    if (std::exchange(m_started, true))
        return;
    startExitAddressAfterFrame(this);
}

void CurrentIpInline::rebuild()
{
    const QString line = m_line->value();
    const std::optional<IpInfo> &address = m_detection.ipInfo;
    // Clearing the memory means the first line seen after the proxy is turned on is not taken for
    // a move.
    if (!systemProxyOn()) {
        m_lastLine.reset();
        m_refreshedLine.reset();
        m_refreshedAt.reset();
    } else if (!line.isEmpty()) {
        if (m_lastLine && *m_lastLine != line) {
            m_refreshedLine.reset();
            m_refreshedAt.reset();
            // A move during a running check asks for nothing. Otherwise a matching country keeps
            // the shown address; both codes are upper-cased, so a lower-case code matches its
            // upper-case form.
            if (!m_detection.isCheckingIpInfo) {
                const std::optional<QString> country = proxyNameToCountryCode(line);
                if (!address || !country || country->toUpper() != address->countryCode.toUpper())
                    scheduleIpRefresh();
            }
        }
        m_lastLine = line;
        if (!address && !m_detection.isCheckingLine && !m_detection.isCheckingIpInfo) {
            const QDateTime now = m_clock();
            // A request for the same line within refreshSpacing is skipped: if it was asked at 0
            // ms, a rebuild at 1500 ms waits and one at 2100 ms asks again. A new line has had
            // this memory cleared above.
            const bool askedLately =
                m_refreshedLine == line && m_refreshedAt && m_refreshedAt->msecsTo(now) < refreshSpacing.count();
            if (!askedLately) {
                m_refreshedLine = line;
                m_refreshedAt = now;
                scheduleIpRefresh();
            }
        }
    }
    updateGeometry();
    update();
}

void CurrentIpInline::scheduleIpRefresh()
{
    // With this as the context, the call is dropped if the widget is destroyed before the event
    // loop turns.
    QTimer::singleShot(0, this, [] { appController().addCheckIp(true); });
}

QString CurrentIpInline::shownText() const
{
    // A known address shows whether the proxy is on or off; the checking text needs the proxy on.
    if (const std::optional<IpInfo> &address = m_detection.ipInfo)
        return countryCodeToEmoji(address->countryCode) + QLatin1Char(' ') + addressPrefix + address->ip;
    if (systemProxyOn() && m_detection.isCheckingIpInfo)
        return checkingText;
    return {};
}

QSize CurrentIpInline::sizeHint() const
{
    const QFontMetrics metrics(lineFont());
    // The width is the text plus one gap on each side; the height is the small body line plus 4
    // pixels above and 4 below.
    return {metrics.horizontalAdvance(shownText()) + 2 * flagGap,
            int(Theme::current().measure().bodySmallHeight()) + 8};
}

QSize CurrentIpInline::minimumSizeHint() const
{
    // A minimum width of zero lets the layout squeeze the line, which paintEvent then elides.
    return {0, sizeHint().height()};
}

void CurrentIpInline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Theme::current().scheme().onSurfaceVariant);
    const QFont font = lineFont();
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    const double top = 4;
    const std::optional<IpInfo> &address = m_detection.ipInfo;
    if (!address) {
        if (!shownText().isEmpty()) {
            painter.setFont(font);
            painter.drawText(QRectF(0, top, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                             metrics.elidedText(shownText(), Qt::ElideRight, width()));
        }
        return;
    }
    QFont flagFont = font;
    flagFont.setFamilies({emojiFontFamily()});
    const QString flag = countryCodeToEmoji(address->countryCode);
    const double flagWidth = QFontMetricsF(flagFont).horizontalAdvance(flag);
    // The address text gets what is left after the flag and its gap, and the pair is centred. With
    // width 200, flag 16 and text 120, the total is 142 and drawing starts at x = 29.
    const double room = std::max(0.0, width() - flagWidth - flagGap);
    const QString text = metrics.elidedText(addressPrefix + address->ip, Qt::ElideRight, room);
    const double total = flagWidth + flagGap + metrics.horizontalAdvance(text);
    double x = std::max(0.0, (width() - total) / 2);
    painter.setFont(flagFont);
    painter.drawText(QRectF(x, top, flagWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, flag);
    x += flagWidth + flagGap;
    painter.setFont(font);
    painter.drawText(QRectF(x, top, width() - x, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
}
