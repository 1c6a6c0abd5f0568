#pragma once

// A field of a sign-in form: its label above, the line edit, and below it the message of its check, shown after
// a failed check until the text changes, its room kept while it is hidden. A password field hides its text behind
// an eye button that shows it, and never gives its text to the clipboard or to drag and drop, shown or not.

#include <QWidget>

#include <functional>
#include <optional>

class IconButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;

class FormField : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        text,
        email,
        password,
        number,
    };
    // The message for a text that fails, none for one that passes.
    using Check = std::function<std::optional<QString>(const QString &text)>;

    // `name` names the line edit ("<name>"), the eye button ("<name>Visibility") and the message ("<name>Error").
    FormField(const QString &label, Kind kind, const QString &name, QWidget *parent = nullptr);

    void setHint(const QString &hint);
    void setCheck(Check check);
    // Runs the check and shows its message; true when the text passes.
    bool validate();

    QString text() const;
    void setText(const QString &text);
    // Empties the field; a password's text is hidden again.
    void clear();
    QLineEdit *edit() const
    {
        return m_edit;
    }
    bool isTextHidden() const;
    // Puts `widget` beside the line edit, level with it.
    void addTrailing(QWidget *widget);
    // A password field without its eye button stays hidden (its text hidden at once).
    void setRevealable(bool revealable);

Q_SIGNALS:
    // Enter in the field.
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setTextHidden(bool hidden);
    void restyle();

    Kind m_kind;
    QLabel *m_label = nullptr;
    QLineEdit *m_edit;
    QHBoxLayout *m_row;
    IconButton *m_eye = nullptr;
    QLabel *m_message;
    Check m_check;
};

// The checks the sign-in forms share.
namespace FormChecks {
// Empty: "请输入邮箱"; no "@" (blanks included): "请输入有效的邮箱地址".
FormField::Check email();
FormField::Check required(const QString &emptyMessage);
// Empty: `emptyMessage`; fewer than 6 characters: "密码长度至少6位".
FormField::Check newPassword(const QString &emptyMessage);
} // namespace FormChecks
