/*
 * Keeps one process-wide memory figure in the MemoryValue singleton and shows it on every
 * MemoryInfoCard. While a card is shown, watch() connects it to MemoryValue::changed and starts a
 * pass. A pass is a coroutine that reads resident memory, adds the core's report when the core
 * controller is completed, stores the sum and arms a single-shot timer for the next pass. pause()
 * stops the timer and sets the shared m_alive flag to false. A pass still awaiting the core then
 * neither touches the card's state nor schedules another.
 */
#include "screens/grid/memory_info_card.h"

#include "app/guarded_zone.h"
#include "common/layout_constants.h"
#include "common/num_ext.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "platform/process_memory.h"
#include "screens/grid/grid_card_frame.h"
#include "widgets/common_button.h"
#include "widgets/theme.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>

MemoryValue &MemoryValue::instance()
{
    static MemoryValue value;
    return value;
}

void MemoryValue::setBytes(qint64 bytes)
{
    // An unchanged value emits nothing, so cards repaint only on real changes.
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    Q_EMIT changed(bytes);
}

MemoryInfoCard::MemoryInfoCard(ProviderContainer &container, QWidget *parent)
    : LiveCard(container, parent), m_value(new QLabel), m_unit(new QLabel)
{
    setObjectName(QStringLiteral("memoryInfoCard"));
    m_value->setObjectName(QStringLiteral("memoryInfoValue"));
    m_unit->setObjectName(QStringLiteral("memoryInfoUnit"));
    m_value->setTextFormat(Qt::PlainText);
    m_unit->setTextFormat(Qt::PlainText);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(gridCardContentMargins());
    row->setSpacing(4);
    row->addWidget(m_value);
    row->addWidget(m_unit);
    row->addStretch(1);
    CommonCard *card = frameGridCard(this, content, Info{appLocalizations().memoryInfo(), Icons::memory}, 1);
    // A tap asks for garbage collection only while the core link is completed. Failures go to
    // runGuarded().
    card->setOnPressed([] {
        if (coreController().isCompleted())
            runGuarded([]() -> QCoro::Task<void> { co_await coreController().requestGc(); }());
    });
    // The timer is single-shot and is armed only when a pass finishes, so passes never overlap.
    // The 2 seconds count from the end of the previous pass.
    m_next.setSingleShot(true);
    m_next.setInterval(refreshInterval);
    connect(&m_next, &QTimer::timeout, this, &MemoryInfoCard::startPass);
    retheme();
    // A new card shows the last shared figure at once, before its first pass finishes.
    show(MemoryValue::instance().bytes());
    connect(&Theme::current(), &Theme::changed, this, &MemoryInfoCard::retheme);
}

MemoryInfoCard::~MemoryInfoCard()
{
    // A pass still running holds its own copy of the flag and learns from it that the card is
    // gone.
    if (m_alive)
        *m_alive = false;
}

QString MemoryInfoCard::valueText() const
{
    return m_value->text() + QLatin1Char(' ') + m_unit->text();
}

std::vector<Subscription> MemoryInfoCard::watch()
{
    // The memory value is no cell: a plain connection, and the passes run while the card is shown.
    m_valueConnection = connect(&MemoryValue::instance(), &MemoryValue::changed, this, &MemoryInfoCard::show);
    // Each shown period gets a fresh flag. A pass left over from an earlier period keeps the old
    // flag, which is false, and so cannot arm this period's timer.
    m_alive = std::make_shared<bool>(true);
    show(MemoryValue::instance().bytes());
    startPass();
    return {};
}

void MemoryInfoCard::pause()
{
    m_next.stop();
    disconnect(m_valueConnection);
    if (m_alive)
        *m_alive = false;
    m_alive.reset();
    m_passRunning = false;
}

void MemoryInfoCard::startPass()
{
    // This guard keeps the timer and watch() from starting two passes at once.
    if (m_passRunning)
        return;
    m_passRunning = true;
    // The card is passed as a raw pointer and is touched only after *alive confirms it still
    // exists.
    runGuarded([](MemoryInfoCard *card, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        // After the frame being drawn: the pass never delays one.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!*alive)
            co_return;
        qint64 bytes = platform::residentMemoryBytes();
        try {
            if (coreController().isCompleted())
                bytes += co_await coreController().getMemory();
        } catch (...) {
            if (*alive)
                card->m_passRunning = false;
            throw;
        }
        // The sum is stored even when the card is gone, because the value is shared and outlives
        // cards.
        MemoryValue::instance().setBytes(bytes);
        if (!*alive)
            co_return;
        card->m_passRunning = false;
        card->m_next.start();
    }(this, m_alive));
}

void MemoryInfoCard::show(qint64 bytes)
{
    const TrafficShow shown = NumExt::traffic(double(bytes));
    m_value->setText(shown.value);
    m_unit->setText(shown.unit);
}

void MemoryInfoCard::retheme()
{
    const TextStyle style = gridValueStyle();
    // `lighter` is the figure colour at 60% alpha, used for the unit. colorOr(QColor()) yields an
    // invalid colour when the style sets none.
    QColor lighter = style.colorOr(QColor());
    lighter.setAlphaF(0.6);
    m_value->setFont(style.font);
    m_value->setStyleSheet(QStringLiteral("color: %1;").arg(style.colorOr(QColor()).name(QColor::HexArgb)));
    // The unit's font is one further size step above the figure's.
    m_unit->setFont(TextStyleExtension::adjustSize(style, 1).font);
    m_unit->setStyleSheet(QStringLiteral("color: %1;").arg(lighter.name(QColor::HexArgb)));
}
