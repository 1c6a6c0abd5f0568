/*
 * Dims its parent with a translucent scrim and centres a card over it asking the user to finish
 * the payment in the browser or confirming it. The constructor builds the card's column (icon,
 * title, text, button, hint), installs an event filter on the parent to catch its resizes, and
 * subscribes to theme changes. setPaid is the one place that writes the texts, shows or hides the
 * icon and hint, and sizes and centres the card. Resizes and theme changes both replay it with the
 * stored m_paid. The button only emits closeRequested; the owner decides what closing does.
 */
#include "screens/purchase/payment_return_overlay.h"

#include "screens/common/themed_label.h"
#include "screens/purchase/purchase_icons.h"
#include "widgets/common_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The card's own surface: a rounded rectangle of radius 20 in the theme's surface-container-high
// colour, painted beneath the layout's labels and button.
class OverlayCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::current().scheme().surfaceContainerHigh);
        painter.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

} // namespace

// `parent` must not be null: it is dereferenced for the event filter and for the first geometry.
PaymentReturnOverlay::PaymentReturnOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paymentReturnOverlay"));
    m_card = new OverlayCard(this);
    m_card->setObjectName(QStringLiteral("paymentReturnCard"));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    m_icon = new QLabel(m_card);
    // Plain text because the icon is a single glyph character in the icon font, set in setPaid.
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setFixedHeight(56);
    const auto onSurface = [](const ColorScheme &scheme) { return scheme.onSurface; };
    const auto variant = [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; };
    m_title = new ThemedLabel(QString(), TypeRole::titleMedium, onSurface, m_card);
    m_title->setObjectName(QStringLiteral("paymentOverlayTitle"));
    m_title->setWeight(QFont::Bold);
    m_text = new ThemedLabel(QString(), TypeRole::bodyMedium, variant, m_card);
    m_hint =
        new ThemedLabel(QStringLiteral("支付未完成？请点击左侧菜单联系客服"), TypeRole::bodySmall, variant, m_card);
    // Each label is cast to QLabel* so the braced list has one element type for the loop.
    for (QLabel *label :
         {static_cast<QLabel *>(m_title), static_cast<QLabel *>(m_text), static_cast<QLabel *>(m_hint)}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    m_button = new CommonButton(QString(), CommonButton::Kind::filled, m_card);
    m_button->setObjectName(QStringLiteral("paymentOverlayButton"));
    m_button->setMinimumHeight(44);
    connect(m_button, &QAbstractButton::clicked, this, &PaymentReturnOverlay::closeRequested);
    // The focus the page gives the overlay lands on its one button, so Enter and Space answer it.
    setFocusProxy(m_button);
    column->addWidget(m_icon);
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addSpacing(4);
    column->addWidget(m_button);
    column->addWidget(m_hint);
    // The icon's primary colour lives in a palette set by setPaid, so a theme change replays
    // setPaid to pick up the new scheme.
    connect(&Theme::current(), &Theme::changed, this, [this] { setPaid(m_paid); });
    // Through this filter the overlay hears its parent's resizes and follows them in eventFilter.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    // Called after the geometry is set, so the first card width is computed from the parent's
    // width.
    setPaid(false);
}

void PaymentReturnOverlay::setPaid(bool paid)
{
    m_paid = paid;
    // The icon is shown only in the paid variant; its font, glyph and colour are set only then.
    m_icon->setVisible(paid);
    if (paid) {
        QFont glyph = Theme::iconFont(56);
        m_icon->setFont(glyph);
        m_icon->setText(QString(QChar(PurchaseIcons::checkCircle)));
        QPalette colours = m_icon->palette();
        colours.setColor(QPalette::WindowText, Theme::current().scheme().primary);
        m_icon->setPalette(colours);
    }
    m_title->setText(paid ? QStringLiteral("订单已支付完成") : QStringLiteral("即将在浏览器中完成支付"));
    m_text->setText(paid ? QStringLiteral("返回首页马上连接") : QStringLiteral("完成后请返回本应用"));
    m_button->setText(paid ? QStringLiteral("返回首页") : QStringLiteral("我已完成支付"));
    m_hint->setVisible(!paid);
    // The card is 24 px in from each side, kept between 280 and 340: an overlay 400 wide gives
    // 352, clamped to 340; 300 wide gives 252, raised to 280; 360 wide gives 312.
    const int width = std::clamp(this->width() - 48, 280, 340);
    m_card->setFixedWidth(width);
    // With the width fixed, adjustSize picks the height the word-wrapped texts now need, since
    // they change between the two variants.
    m_card->adjustSize();
    m_card->move((this->width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void PaymentReturnOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // 0.54 × 255 = 137.7, truncated by int() to an alpha of 137.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.54 * 255)));
}

void PaymentReturnOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from propagating to the parent, so the page under the scrim
    // gets no clicks.
    event->accept();
}

bool PaymentReturnOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        setPaid(m_paid);
    }
    // The filter only watches: every event still reaches the parent.
    return QWidget::eventFilter(watched, event);
}
