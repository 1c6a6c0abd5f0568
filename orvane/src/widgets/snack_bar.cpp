/*
 * A themed label child of a page that shows one message at a time at the bottom centre, hides it
 * when a single-shot timer fires, and re-places itself whenever the page is resized. showMessage
 * sets the text and the area to keep clear before placing, because the height comes from the
 * wrapped text.
 */
#include "widgets/snack_bar.h"

#include "widgets/theme.h"

#include <QEvent>

namespace {
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
} // namespace

SnackBar::SnackBar(QWidget *page) : QLabel(page)
{
    setObjectName(QStringLiteral("snackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMargin(14);
    hide();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    page->installEventFilter(this);
    connect(&Theme::current(), &Theme::changed, this, &SnackBar::restyle);
    restyle();
}

void SnackBar::showMessage(const QString &text, std::chrono::milliseconds duration, QRect keepClear)
{
    setText(text);
    m_keepClear = keepClear;
    place();
    show();
    raise();
    // Restarting the timer gives a replacing message its full duration.
    m_timer.start(duration);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void SnackBar::restyle()
{
    const ColorScheme &scheme = Theme::current().scheme();
    setFont(Theme::current().text(TypeRole::bodyMedium).font);
    setStyleSheet(QStringLiteral("QLabel#snackBar { background: %1; color: %2; border-radius: 4px; }")
                      .arg(scheme.inverseSurface.name(), scheme.onInverseSurface.name()));
}

void SnackBar::place()
{
    const QWidget *page = parentWidget();
    // At most 560 wide with 16 on each side: an 800-wide page gives 560 at x 120, a 400-wide one
    // 368 at x 16.
    const int width = std::min(kMaxWidth, page->width() - 2 * kMargin);
    const int height = heightForWidth(width);
    QRect bar((page->width() - width) / 2, page->height() - kMargin - height, width, height);
    // Over the place to keep clear, it moves up above it when the page has room there.
    if (!m_keepClear.isEmpty() && bar.intersects(m_keepClear) && m_keepClear.top() - kMargin - height >= kMargin)
        bar.moveBottom(m_keepClear.top() - kMargin);
    setGeometry(bar);
}
