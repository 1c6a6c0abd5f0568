#pragma once

// The submit of a sign-in form: its main button and Enter in its last field start the form's attempt, one at a
// time. While an attempt runs the button turns and the form's controls are disabled; an attempt that fails shows
// its text in the form's error box, enables the form again and gives the focus back to its first control.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class BusyButton;
class FormField;
class FormMessageBox;
class QWidget;

class FormSubmission : public QObject
{
    Q_OBJECT
public:
    // The button (`text`, named `name`) is made in `parent`; a press runs `attempt` unless one runs.
    FormSubmission(const QString &text, const QString &name, std::function<QCoro::Task<>()> attempt, QWidget *parent);

    BusyButton *button() const
    {
        return m_button;
    }
    // Enter in `field` submits as the button does.
    void submitOnEnter(FormField *field);
    // The controls an attempt disables besides the button, the first taking the focus after a failure, and the box
    // failures show in (none: the form shows them itself).
    void setForm(QList<QWidget *> controls, FormMessageBox *errorBox);

    bool isBusy() const
    {
        return m_busy;
    }
    void setBusy(bool busy);
    // An attempt begins: the form busy, the error box emptied.
    void begin();
    // The attempt failed with `text`.
    void fail(const QString &text);

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void submit();

    std::function<QCoro::Task<>()> m_attempt;
    BusyButton *m_button;
    QList<QWidget *> m_controls;
    FormMessageBox *m_errorBox = nullptr;
    bool m_busy = false;
};
