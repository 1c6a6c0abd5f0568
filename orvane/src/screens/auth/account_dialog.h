#pragma once

// The account screens' message dialog: a title, the text and the one button "确定", over the window of `context`.
// True when closed by the button, false when dismissed (Escape, a tap beside it).

#include <QCoroTask>
#include <QString>

class QWidget;

QCoro::Task<bool> showAccountDialog(QWidget *context, QString title, QString text);
