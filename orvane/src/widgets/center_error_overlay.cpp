/*
 * Covers the parent window with a dark scrim and centres an error card on it. The constructor
 * builds the card's label and buttons, starts the auto-dismiss timer and filters the window's
 * events, so that place() refits the overlay and recentres the card on each resize. The timer, the
 * close and retry buttons and a press on the scrim all end in dismiss(). dismiss() hands the
 * stored dismiss action to the owner at most once, and it neither hides nor deletes the overlay.
 */
#include "widgets/center_error_overlay.h"

#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Draws its shadow in the outer 8 pixels of its rectangle and the card inside them, which is why
// the layout margins and place() allow that 8 on each side.
class ErrorCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A soft shadow for the elevation, then the card.
        for (int i = 8; i > 0; i -= 2) {
            painter.setBrush(QColor(0, 0, 0, 8));
            // Four passes, i = 8, 6, 4, 2, each shifted 2 down: the first fills the whole
            // rectangle and the last is inset 6 at the sides, so the alpha of 8 builds up towards
            // the middle.
            painter.drawRoundedRect(QRectF(rect()).adjusted(8 - i, 8 - i + 2, i - 8, i - 8 + 2), 16, 16);
        }
        painter.setBrush(ColorExtension::withAlpha(Theme::current().scheme().surfaceContainerHigh, 242));
        painter.drawRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), Theme::kDialogRadius, Theme::kDialogRadius);
    }
    // Taps on the card stay on the card.
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepting keeps the press from reaching the overlay, whose own press handler would
        // dismiss.
        event->accept();
    }
};

} // namespace

CenterErrorOverlay::CenterErrorOverlay(QWidget *window, const QString &message, std::function<void()> onDismiss,
                                       std::function<void()> onRetry)
    : QWidget(window), m_onDismiss(std::move(onDismiss)), m_card(new ErrorCard(this))
{
    setObjectName(QStringLiteral("centerErrorOverlay"));
    m_card->setObjectName(QStringLiteral("errorCard"));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(28, 28, 28, 28); // 20 inside the card plus its 8 of shadow
    column->setSpacing(16);
    auto *text = new QLabel(message, m_card);
    text->setObjectName(QStringLiteral("errorMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // The label is the connection's context object, so the connection goes away with it; the call
    // after the connect applies the current theme once.
    const auto restyle = [text] {
        text->setFont(Theme::current().text(TypeRole::bodyLarge).font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Theme::current().scheme().onSurface);
        text->setPalette(palette);
    };
    connect(&Theme::current(), &Theme::changed, text, restyle);
    restyle();
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    if (onRetry) {
        auto *retry = new CommonButton(QStringLiteral("重试"), CommonButton::Kind::text, m_card);
        retry->setObjectName(QStringLiteral("retryButton"));
        // The retry action runs first, then the overlay dismisses, so both of the owner's actions
        // run.
        connect(retry, &QAbstractButton::clicked, this, [this, onRetry] {
            onRetry();
            dismiss();
        });
        row->addWidget(retry);
    }
    auto *close = new CommonButton(QStringLiteral("关闭"), CommonButton::Kind::tonal, m_card);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QAbstractButton::clicked, this, &CenterErrorOverlay::dismiss);
    row->addWidget(close);
    column->addLayout(row);

    m_timer.setParent(this); // among the overlay's children, where a caller holding it open can stop it
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CenterErrorOverlay::dismiss);
    m_timer.start(kAutoDismiss);
    // Resizes of the window reach eventFilter only through this filter.
    window->installEventFilter(this);
    place();
    show();
    raise();
}

// std::exchange leaves m_onDismiss empty before the action runs, so a later timeout, click or
// press finds nothing to call.
void CenterErrorOverlay::dismiss()
{
    m_timer.stop();
    if (auto onDismiss = std::exchange(m_onDismiss, {}))
        onDismiss();
}

void CenterErrorOverlay::place()
{
    setGeometry(parentWidget()->rect());
    // E.g. a 1000-wide window gives min(400, 936) + 16 = 416, a 400-wide card plus 8 of shadow on
    // each side; a 300-wide window gives 236 + 16 = 252. The height is what the layout needs at
    // that width for the wrapped message.
    const int width = std::min(400, this->width() - 64) + 16;
    const int height = m_card->layout()->heightForWidth(width);
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

bool CenterErrorOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the window move anything; the event is passed on, not consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void CenterErrorOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Alpha 0x8A is 138 of 255, the 54 % black scrim.
    painter.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void CenterErrorOverlay::mousePressEvent(QMouseEvent *event)
{
    // Presses on the card are accepted there, so only a press on the scrim gets here.
    event->accept();
    dismiss();
}
