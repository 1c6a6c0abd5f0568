/*
 * Shows the message queue's current notice as a card on a layer over the window. The queue's
 * shownChanged builds a new card, or none, and hands it to a fade-through box; the box's settled
 * signal, window resizes and new window children all call place to size, position and raise the
 * layer. The card reports a button click or a wide enough swipe back to the queue by the notice's
 * id, and the layer hides only once the last card has faded out.
 */
#include "widgets/status_manager.h"

#include "widgets/animated_boxes.h"
#include "widgets/cjk_line_break.h"
#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// The card widget reaches this far past the painted card on every side, for its shadow.
constexpr int kShadow = 6;

// The card of one notice: text (at most three lines, then an ellipsis) and the optional action button.
class NoticeCard : public QWidget
{
public:
    NoticeCard(const CommonMessage &message, MessageQueue &queue, int width, QWidget *parent = nullptr)
        : QWidget(parent), m_id(message.id), m_text(message.text), m_queue(queue)
    {
        setObjectName(QStringLiteral("noticeCard"));
        auto *row = new QHBoxLayout(this);
        // The margins include kShadow so the painted card keeps 16 and 8 of padding; the leading
        // stretch pushes the button to the right.
        row->setContentsMargins(16 + kShadow, 8 + kShadow, 16 + kShadow, 8 + kShadow);
        row->setSpacing(16);
        row->addStretch(1);
        m_textWidth = width - 2 * 16;
        if (message.actionState) {
            auto *button = new CommonButton(message.actionState->label, CommonButton::Kind::tonal, this);
            button->setObjectName(QStringLiteral("noticeAction"));
            button->setCompact(true);
            row->addWidget(button, 0, Qt::AlignVCenter);
            connect(button, &QAbstractButton::clicked, this, [this] { m_queue.runAction(m_id); });
            // The text gives up the button's width plus the 16 of spacing.
            m_textWidth -= button->sizeHint().width() + 16;
        }
        m_lines = layoutLines();
        const QFontMetrics metrics(font());
        const int textHeight = metrics.lineSpacing() * int(m_lines.size());
        // At least 54 high, else the lines plus 16, with 6 of shadow on every side: two 20-pixel
        // lines give 56 + 12 = 68.
        setFixedSize(width + 2 * kShadow, std::max(54, textHeight + 16) + 2 * kShadow);
    }

    QString text() const
    {
        return m_lines.join(QLatin1Char('\n'));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = Theme::current().scheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow).translated(m_dragX, 0);
        // Elevation: a soft shadow of a few widening, fading outlines.
        painter.setPen(Qt::NoPen);
        // Six layers of alpha 6, each one wider and shifted 2 down, stack darker toward the card.
        for (int i = kShadow; i > 0; --i) {
            painter.setBrush(QColor(0, 0, 0, 6));
            painter.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), Theme::kNoticeRadius + i,
                                    Theme::kNoticeRadius + i);
        }
        painter.setBrush(s.surfaceContainerHigh);
        painter.drawRoundedRect(card, Theme::kNoticeRadius, Theme::kNoticeRadius);
        painter.setPen(s.onSurfaceVariant);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        // The lines are centred vertically in the painted card and move with the drag offset.
        const double top = card.center().y() - metrics.lineSpacing() * m_lines.size() / 2.0;
        for (int i = 0; i < m_lines.size(); ++i)
            painter.drawText(QPointF(card.left() + 16, top + metrics.ascent() + i * metrics.lineSpacing()), m_lines[i]);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressX = event->position().x();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_dragX = event->position().x() - m_pressX;
        update();
    }
    // The width here includes the shadow; on dismissal the queue gets the id and the offset stays,
    // otherwise the card snaps back.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        // Swiped either way by more than a third of its width: dismissed.
        if (std::abs(m_dragX) > width() / 3.0) {
            m_queue.cancel(m_id);
            return;
        }
        m_dragX = 0;
        update();
    }

private:
    QFont font() const
    {
        return Theme::current().text(TypeRole::labelLarge).font;
    }

    // Wrapped to the text width (at word boundaries, by the CJK punctuation rules); the third line ends in an
    // ellipsis when more would follow.
    QStringList layoutLines() const
    {
        QStringList lines;
        bool more = false;
        for (const QString &paragraph : m_text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            // `more` turns true when a fourth line is about to be taken, counting across
            // paragraphs, which ends both loops.
            for (QTextLine line = layout.createLine(); line.isValid() && !more; line = layout.createLine()) {
                CjkLineBreak::setLineWidth(line, paragraph, m_textWidth);
                more = lines.size() == 3;
                if (!more)
                    lines.append(paragraph.mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
            if (more)
                break;
        }
        // The ellipsis is appended before eliding to the text width, so it shows even when the
        // third line fits.
        if (more)
            lines.last() =
                QFontMetrics(font()).elidedText(lines.last() + QStringLiteral("……"), Qt::ElideRight, m_textWidth);
        // Empty text still yields one line, so sizing and painting always have one.
        if (lines.isEmpty())
            lines.append(QString());
        return lines;
    }

    QString m_id;
    QString m_text;
    MessageQueue &m_queue;
    int m_textWidth = 0;
    QStringList m_lines;
    double m_pressX = 0;
    double m_dragX = 0;
};

} // namespace

StatusManager::StatusManager(QWidget *window, std::unique_ptr<NoticeTimers> timers)
    : QWidget(window), m_queue(std::move(timers)), m_box(new FadeThroughBox(this, Qt::AlignRight | Qt::AlignVCenter))
{
    setObjectName(QStringLiteral("statusManager"));
    // Watching the window lets resizes and new children re-place and re-raise the layer.
    window->installEventFilter(this);
    connect(&m_queue, &MessageQueue::shownChanged, this, &StatusManager::showNotice);
    // Once a fade ends, place runs again so an emptied box can hide the layer.
    connect(m_box, &SwitchBox::settled, this, &StatusManager::place);
    hide();
}

void StatusManager::setOverlayTopOffset(double offset)
{
    m_topOffset = offset;
    place();
}

QWidget *StatusManager::card() const
{
    return m_box->child();
}

QString StatusManager::cardText() const
{
    return card() ? static_cast<NoticeCard *>(card())->text() : QString();
}

QRect StatusManager::cardRect() const
{
    if (!card())
        return {};
    // Maps the card's origin into the window's coordinates and strips the shadow margin.
    return QRect(card()->mapTo(parentWidget(), QPoint(0, 0)), card()->size())
        .adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

void StatusManager::showNotice(const std::optional<CommonMessage> &message)
{
    // As wide as the window less 12 on each side, capped at 500.
    const int width = std::min(parentWidget()->width() - 2 * kMargin, kMaxWidth);
    // A null child fades the current card out.
    m_box->setChild(message ? new NoticeCard(*message, m_queue, width) : nullptr);
    place();
}

void StatusManager::place()
{
    QWidget *window = parentWidget();
    if (!m_box->child()) {
        // The last notice fades out where it was before the layer goes.
        if (!m_box->isAnimating())
            hide();
        return;
    }
    const QSize size = m_box->child()->size();
    // The painted card is 12 from the right and 8 below the overlay offset; its shadow reaches past that.
    setGeometry(window->width() - kMargin + kShadow - size.width(), int(m_topOffset) + 8 - kShadow, size.width(),
                size.height());
    m_box->setGeometry(rect());
    show();
    raise();
}

bool StatusManager::eventFilter(QObject *watched, QEvent *event)
{
    // A newly added sibling would stack above this layer; place raises it again.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return QWidget::eventFilter(watched, event);
}

StatusManager *StatusManager::of(const QWidget *context)
{
    // Looks among the direct children of the context, then of each ancestor in turn, and returns
    // the first found.
    for (const QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (auto *manager = widget->findChild<StatusManager *>(QString(), Qt::FindDirectChildrenOnly))
            return manager;
    }
    return nullptr;
}

void showNotifier(QWidget *context, const QString &text, std::optional<MessageAction> action,
                  std::chrono::milliseconds duration)
{
    // Without a manager the notice is dropped.
    if (StatusManager *manager = StatusManager::of(context))
        manager->queue().message(text, std::move(action), duration);
}
