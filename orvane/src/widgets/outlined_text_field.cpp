/*
 * A multi-line text field drawn as a rounded outline with a label that either sits where the first
 * line would be or floats on the outline's top edge. A child QPlainTextEdit does the editing while
 * this widget paints the outline and label. fitHeight sizes the editor and the widget to the
 * wrapped line count, capped at maxVisibleLines, whenever the text, the width or the theme font
 * changes. An event filter on the editor turns Return and Enter into submitted and repaints on
 * focus changes; edited fires only for text changes made while the editor has focus.
 */
#include "widgets/outlined_text_field.h"

#include "widgets/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// The outline starts this far below the top, so that the floating label sits centred on it.
constexpr int labelRoom = 8;
// Gap between the outline's sides and the editor, and between the editor and the outline's top and
// bottom.
constexpr int sidePadding = 16;
constexpr int verticalPadding = 14;
constexpr double cornerRadius = 4;

} // namespace

OutlinedTextField::OutlinedTextField(const QString &label, const QString &text, QWidget *parent)
    : QWidget(parent), m_label(label), m_editor(new QPlainTextEdit(this))
{
    // setFocus on the field goes to the editor, which also makes it the start widget when a page
    // names this field as its focus proxy.
    setFocusProxy(m_editor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_editor->setObjectName(QStringLiteral("fieldEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // Tab moves focus instead of inserting a tab character, so Tab works inside ModalOverlay's
    // cycling.
    m_editor->setTabChangesFocus(true);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    // The outline is this field's own: the editor inside has none of the application's input frame.
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { background: transparent; border: none;"
                                           " padding: 0; margin: 0; }"));
    m_editor->document()->setDocumentMargin(0);
    m_editor->setFont(Theme::current().text(TypeRole::bodyLarge).font);
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
    m_editor->installEventFilter(this);
    // Text growing or wrapping changes the line count, and with it the height.
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, [this] {
        fitHeight();
        update();
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editor->hasFocus())
            Q_EMIT edited();
    });
    // A new font changes the line spacing, so the height is fitted again.
    connect(&Theme::current(), &Theme::changed, this, [this] {
        m_editor->setFont(Theme::current().text(TypeRole::bodyLarge).font);
        fitHeight();
        update();
    });
    fitHeight();
}

QString OutlinedTextField::text() const
{
    return m_editor->toPlainText();
}

int OutlinedTextField::visibleLines() const
{
    // Editor height over line spacing, at least 1: 50 px at 24 px spacing gives 2; the max(1, …)
    // guards against a zero spacing.
    const int lineHeight = std::max(1, m_editor->fontMetrics().lineSpacing());
    return std::max(1, m_editor->height() / lineHeight);
}

bool OutlinedTextField::isLabelFloating() const
{
    return m_editor->hasFocus() || !text().isEmpty();
}

void OutlinedTextField::setError(bool error)
{
    if (m_error == error)
        return;
    m_error = error;
    update();
}

QColor OutlinedTextField::accent() const
{
    const ColorScheme &s = Theme::current().scheme();
    // An error colour takes precedence over the focused colour.
    if (m_error)
        return s.error;
    return m_editor->hasFocus() ? s.primary : s.onSurfaceVariant;
}

void OutlinedTextField::fitHeight()
{
    // Lines as laid out for the editor's width: one to three shown, the rest scrolls.
    const double lineWidth = std::max(1, width() - 2 * sidePadding);
    int lines = 0;
    // Each paragraph is laid out at the editor's width; an empty paragraph still counts as one
    // line.
    for (const QString &paragraph : text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, m_editor->font());
        layout.setTextOption(m_editor->document()->defaultTextOption());
        layout.beginLayout();
        int paragraphLines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            ++paragraphLines;
        }
        layout.endLayout();
        lines += std::max(1, paragraphLines);
    }
    const int shown = std::clamp(lines, 1, maxVisibleLines);
    // Beyond the cap, the editor scrolls and shows a scroll bar as needed.
    m_editor->setVerticalScrollBarPolicy(lines > maxVisibleLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int lineHeight = m_editor->fontMetrics().lineSpacing();
    // With a 24 px line spacing, 2 lines and margin 0: 2 × 24 + 0 + 2 = 50 px of editor, and a
    // field of 8 + 28 + 50 = 86 px.
    const int editorHeight = shown * lineHeight + 2 * int(m_editor->document()->documentMargin()) + 2;
    m_editor->setGeometry(sidePadding, labelRoom + verticalPadding, std::max(0, width() - 2 * sidePadding),
                          editorHeight);
    setFixedHeight(labelRoom + 2 * verticalPadding + editorHeight);
}

void OutlinedTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change the wrapping, so the height is fitted again.
    fitHeight();
}

bool OutlinedTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Return and Enter, with any modifier, are swallowed and emitted as submitted, so the
            // editor never inserts a newline from the keyboard.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Q_EMIT submitted();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The outline width and the label's place depend on focus, so both are repainted.
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OutlinedTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = Theme::current().scheme();
    const bool focused = m_editor->hasFocus();
    // The outline is inset by half the pen so the whole stroke stays inside the widget, and its
    // top is lowered by labelRoom so the floating label can be centred on it.
    const double penWidth = focused || m_error ? 2 : 1;
    const QRectF outline =
        QRectF(rect()).adjusted(penWidth / 2, labelRoom + penWidth / 2, -penWidth / 2, -penWidth / 2);
    QPainterPath border;
    border.addRoundedRect(outline, cornerRadius, cornerRadius);

    const bool floating = isLabelFloating();
    QFont labelFont = Theme::current().text(floating ? TypeRole::bodySmall : TypeRole::bodyLarge).font;
    const QFontMetricsF metrics(labelFont);
    const double labelWidth = metrics.horizontalAdvance(m_label);
    painter.save();
    if (floating) {
        // The outline opens behind the floating label.
        QPainterPath gap;
        // The clip removes a strip 4 px wider than the label on each side and tall enough to cover
        // the top stroke, opening the outline behind the label.
        gap.addRect(QRectF(sidePadding - 4, 0, labelWidth + 8, labelRoom + penWidth + 1));
        QPainterPath visible;
        visible.addRect(QRectF(rect()));
        painter.setClipPath(visible.subtracted(gap));
    }
    painter.setPen(QPen(m_error ? s.error : focused ? s.primary : s.outline, penWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();

    painter.setFont(labelFont);
    painter.setPen(accent());
    if (floating) {
        // The label's vertical centre is at labelRoom, on the outline's top edge.
        painter.drawText(QRectF(sidePadding, labelRoom - metrics.height() / 2, labelWidth + 1, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_label);
    } else {
        // Resting, the label sits at the editor's top-left, where the first line of text would be.
        painter.drawText(m_editor->geometry(), Qt::AlignLeft | Qt::AlignTop, m_label);
    }
}
