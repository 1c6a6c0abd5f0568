/*
 * Builds and wires the pieces the account forms share: the e-mail field, label styling, a
 * whole-form check, moving on with Enter, and the back button.
 */
#include "screens/auth/auth_form.h"

#include "screens/auth/form_field.h"
#include "widgets/common_button.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QLineEdit>

namespace AuthForm {

FormField *emailField(QWidget *parent)
{
    auto *field = new FormField(QStringLiteral("邮箱"), FormField::Kind::email, QStringLiteral("email"), parent);
    field->setHint(QStringLiteral("name@example.com"));
    field->setCheck(FormChecks::email());
    return field;
}

void styleText(QLabel *label, const TextStyle &style, const QColor &color)
{
    label->setFont(style.font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

bool validate(std::initializer_list<FormField *> fields)
{
    FormField *firstFailing = nullptr;
    for (FormField *field : fields) {
        // validate() comes first in the condition, so every field is checked and shows its
        // message, not only those up to the first failure.
        if (!field->validate() && !firstFailing)
            firstFailing = field;
    }
    // The focus goes to the first failing field in the order given.
    if (firstFailing)
        firstFailing->setFocus(Qt::OtherFocusReason);
    return !firstFailing;
}

void moveOnWithEnter(FormField *from, FormField *to)
{
    // The connection has `to` as its context, so it ends when the target field is destroyed.
    QObject::connect(from, &FormField::submitted, to, [to] { to->edit()->setFocus(); });
}

CommonButton *backToSignInButton(QWidget *parent)
{
    auto *button = new CommonButton(QStringLiteral("返回登录"), CommonButton::Kind::text, parent);
    button->setObjectName(QStringLiteral("backToLogin"));
    QObject::connect(button, &QAbstractButton::clicked, button, [button] {
        // Outside a navigator the button does nothing.
        if (Navigator *navigator = Navigator::of(button))
            navigator->pop();
    });
    return button;
}

} // namespace AuthForm
