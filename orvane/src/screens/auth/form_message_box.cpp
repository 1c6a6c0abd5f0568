/*
 * Shows one message for a form: an optional warning glyph and a wrapping plain-text label in a
 * row, over a rounded background that paintEvent draws itself. restyle applies the text colours
 * and the minimum height at construction and on each theme change, then repaints. For the error
 * kind, setText controls visibility: empty text hides the box. A warning box is visible whatever
 * its text.
 */
#include "screens/auth/form_message_box.h"

#include "screens/auth/auth_form.h"
#include "widgets/accessible_decoration.h"
#include "widgets/common_button.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

FormMessageBox::FormMessageBox(Kind kind, const QString &name, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_text(new QLabel(this))
{
    setObjectName(name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    if (kind == Kind::warning) {
        m_icon = new QLabel(QString(QChar(Icons::warning)), this);
        m_icon->setTextFormat(Qt::PlainText);
        m_icon->setAlignment(Qt::AlignTop);
        markAsDecoration(m_icon);
        row->addWidget(m_icon);
    }
    m_text->setObjectName(name + QStringLiteral("Text"));
    // The backend's own error messages land here: markup in them stays text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // The message cannot be selected and does not take focus, so the form's tab order passes over
    // it.
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(m_text, 1);
    connect(&Theme::current(), &Theme::changed, this, &FormMessageBox::restyle);
    restyle();
    // An error box starts out hidden, and the retained size policy keeps its room in the layout
    // until a text arrives.
    if (kind == Kind::error) {
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
        hide();
    }
}

void FormMessageBox::setText(const QString &text)
{
    m_text->setText(text);
    // A warning box stays as it is; only the error kind follows its text.
    if (m_kind == Kind::error)
        setVisible(!text.isEmpty());
}

QString FormMessageBox::text() const
{
    return m_text->text();
}

void FormMessageBox::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = Theme::current().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_kind == Kind::error ? s.errorContainer : s.tertiaryContainer);
    // The background is painted here with no pen and a radius of 12 rather than through a style
    // sheet, so colour changes need the update() in restyle.
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

void FormMessageBox::restyle()
{
    const Theme &theme = Theme::current();
    const QColor content = m_kind == Kind::error ? theme.scheme().onErrorContainer : theme.scheme().onTertiaryContainer;
    AuthForm::styleText(m_text, theme.text(TypeRole::bodyMedium), content);
    // An empty text still measures one line: the room the hidden error box keeps.
    m_text->setMinimumHeight(int(std::ceil(QFontMetricsF(m_text->font()).height())));
    if (m_icon)
        AuthForm::styleText(m_icon, {Theme::iconFont(20), std::nullopt}, content);
    // Repaints so that paintEvent fills the background with the new scheme's container colour.
    update();
}
