/*
 * Builds one form row: an optional label, a line edit with any trailing widgets beside it, and a
 * message label below that validate() fills from the field's Check. A password field also gets an
 * eye button, which flips the echo mode through setTextHidden, and an event filter that swallows
 * the copy and cut keys. restyle runs at construction and again on every theme change, and it also
 * sets the message's minimum height. The FormChecks factories return the Check closures that the
 * forms install; each closure returns a message for text that fails and nullopt for text that
 * passes.
 */
#include "screens/auth/form_field.h"

#include "screens/auth/auth_form.h"
#include "widgets/common_button.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

FormField::FormField(const QString &label, Kind kind, const QString &name, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_edit(new QLineEdit(this)), m_row(new QHBoxLayout), m_message(new QLabel(this))
{
    setObjectName(name + QStringLiteral("Field"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!label.isEmpty()) {
        m_label = new QLabel(label, this);
        m_label->setTextFormat(Qt::PlainText);
        // The label names the field for assistive technology.
        m_label->setBuddy(m_edit);
        layout->addWidget(m_label);
    }
    m_row->setSpacing(8);
    m_edit->setObjectName(name);
    // Focusing the field focuses its line edit, so a screen that proxies its own focus to this
    // field lands the caret in the edit.
    setFocusProxy(m_edit);
    m_edit->setMinimumHeight(44);
    m_edit->setClearButtonEnabled(false);
    m_row->addWidget(m_edit, 1);
    if (kind == Kind::password) {
        // The context menu and dragging would let a user copy the text without the keyboard, which
        // the copy and cut filter in eventFilter does not cover.
        m_edit->setContextMenuPolicy(Qt::NoContextMenu);
        m_edit->setDragEnabled(false);
        m_edit->installEventFilter(this);
        // The eye exists only for password fields, and every member that touches it checks m_eye
        // first; setTextHidden does not, so it may only be called for a password field.
        m_eye = new IconButton(Icons::visibility, this);
        m_eye->setObjectName(name + QStringLiteral("Visibility"));
        // With no focus policy, Tab moves past the eye, and a click on the eye leaves the focus in
        // the edit.
        m_eye->setFocusPolicy(Qt::NoFocus);
        connect(m_eye, &QAbstractButton::clicked, this, [this] { setTextHidden(!isTextHidden()); });
        m_row->addWidget(m_eye);
        setTextHidden(true);
    }
    if (kind == Kind::email)
        m_edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    if (kind == Kind::number)
        m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addLayout(m_row);
    m_message->setObjectName(name + QStringLiteral("Error"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // The message keeps its room while hidden, so that nothing under the field moves when it appears.
    QSizePolicy policy = m_message->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_message->setSizePolicy(policy);
    m_message->hide();
    layout->addWidget(m_message);
    connect(m_edit, &QLineEdit::returnPressed, this, &FormField::submitted);
    // Only textEdited, which fires on user typing, hides the message; setText and clear from code
    // leave a shown message in place.
    connect(m_edit, &QLineEdit::textEdited, m_message, &QWidget::hide);
    connect(&Theme::current(), &Theme::changed, this, &FormField::restyle);
    restyle();
}

void FormField::setHint(const QString &hint)
{
    m_edit->setPlaceholderText(hint);
}

void FormField::setCheck(Check check)
{
    m_check = std::move(check);
}

bool FormField::validate()
{
    // An empty Check, such as the one LoginPage installs with setCheck({}), passes every text.
    // With newPassword, "abc" yields the length message, so the message is shown and the result is
    // false.
    const std::optional<QString> failure = m_check ? m_check(m_edit->text()) : std::nullopt;
    // On a pass the text is emptied as well as hidden, and the hidden label still keeps its room.
    m_message->setText(failure.value_or(QString()));
    m_message->setVisible(failure.has_value());
    return !failure;
}

QString FormField::text() const
{
    return m_edit->text();
}

void FormField::setText(const QString &text)
{
    m_edit->setText(text);
}

bool FormField::isTextHidden() const
{
    return m_edit->echoMode() == QLineEdit::Password;
}

void FormField::clear()
{
    m_edit->clear();
    // Only a field with an eye has text that can be shown, so only then is it hidden again.
    if (m_eye)
        setTextHidden(true);
}

void FormField::addTrailing(QWidget *widget)
{
    m_row->addWidget(widget);
}

void FormField::setRevealable(bool revealable)
{
    // Fields that are not password fields ignore this call.
    if (!m_eye)
        return;
    // The text is hidden whether the eye is being removed or restored, so removing the eye never
    // leaves revealed text behind.
    setTextHidden(true);
    m_eye->setVisible(revealable);
}

void FormField::setTextHidden(bool hidden)
{
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setGlyph(hidden ? Icons::visibility : Icons::visibilityOff);
    m_eye->setToolTip(hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
}

bool FormField::eventFilter(QObject *watched, QEvent *event)
{
    // A shown password is still not copied: the copy and cut keys do nothing in a password field.
    if (watched == m_edit && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        // Accepting the ShortcutOverride keeps a window shortcut from taking the key, and
        // filtering the KeyPress keeps QLineEdit from running its own copy or cut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FormField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The eye's enabled state follows the field, for example when FormSubmission::setBusy disables
    // the field during an attempt.
    if (event->type() == QEvent::EnabledChange && m_eye)
        m_eye->setEnabled(isEnabled());
}

void FormField::restyle()
{
    const Theme &theme = Theme::current();
    // The label exists only when the constructor was given a non-empty label text.
    if (m_label)
        AuthForm::styleText(m_label, theme.text(TypeRole::labelLarge), theme.scheme().onSurfaceVariant);
    m_edit->setFont(theme.text(TypeRole::bodyLarge).font);
    AuthForm::styleText(m_message, theme.text(TypeRole::bodySmall), theme.scheme().error);
    // One line's room even while the message is empty, measured on Chinese text as the messages are: its glyphs
    // may come from a fallback font of a taller line.
    m_message->setMinimumHeight(
        QFontMetrics(m_message->font())
            .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("请输入邮箱"))
            .height());
}

namespace FormChecks {

// Any text that contains an '@' passes: "a@" passes, and "user" gets the invalid-address message.
FormField::Check email()
{
    return [](const QString &text) -> std::optional<QString> {
        // Only an empty field asks for the address; blanks are an address that is not one.
        if (text.isEmpty())
            return QStringLiteral("请输入邮箱");
        if (!text.contains(QLatin1Char('@')))
            return QStringLiteral("请输入有效的邮箱地址");
        return std::nullopt;
    };
}

// Only empty text fails, so a run of spaces passes. The message is copied into the closure, so the
// caller's string need not outlive it.
FormField::Check required(const QString &emptyMessage)
{
    return [emptyMessage](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return emptyMessage;
        return std::nullopt;
    };
}

FormField::Check newPassword(const QString &emptyMessage)
{
    return [emptyMessage](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return emptyMessage;
        // size() counts UTF-16 code units, so "12345" fails and "123456" passes.
        if (text.size() < 6)
            return QStringLiteral("密码长度至少6位");
        return std::nullopt;
    };
}

} // namespace FormChecks
