#pragma once

// The pieces the sign-in forms share, built alike on every screen.

#include "widgets/text_style.h"

#include <QString>

#include <initializer_list>

class CommonButton;
class FormField;
class QLabel;
class QWidget;

namespace AuthForm {
// The e-mail field ("email"): label "邮箱", an example address as hint, the e-mail check.
FormField *emailField(QWidget *parent);
// A label's font and colour (through its palette: a style sheet of its own would drop the font).
void styleText(QLabel *label, const TextStyle &style, const QColor &color);
// Runs every field's check (each shows its message); the first field that fails takes the focus.
bool validate(std::initializer_list<FormField *> fields);
// Enter in `from` moves on to `to`.
void moveOnWithEnter(FormField *from, FormField *to);
// "返回登录" ("backToLogin"): closes the page that holds it.
CommonButton *backToSignInButton(QWidget *parent);
} // namespace AuthForm
