/*
 * Connects a form's submit controls to its attempt coroutine. The BusyButton is created inside the
 * parent widget, and both a click and Enter in a registered field go to submit, which is guarded
 * only by m_busy. submit does not set busy itself, so the attempt must call begin() or
 * setBusy(true) before its first suspension, or a second press could start a second run. setBusy
 * disables the button and every control given to setForm and emits busyChanged.
 */
#include "screens/auth/form_submission.h"

#include "app/guarded_zone.h"
#include "screens/auth/form_field.h"
#include "screens/auth/form_message_box.h"
#include "widgets/busy_button.h"

FormSubmission::FormSubmission(const QString &text, const QString &name, std::function<QCoro::Task<>()> attempt,
                               QWidget *parent)
    : QObject(parent), m_attempt(std::move(attempt)), m_button(new BusyButton(text, CommonButton::Kind::filled, parent))
{
    m_button->setObjectName(name);
    m_button->setMinimumHeight(44);
    connect(m_button, &QAbstractButton::clicked, this, &FormSubmission::submit);
}

void FormSubmission::submitOnEnter(FormField *field)
{
    connect(field, &FormField::submitted, this, &FormSubmission::submit);
}

void FormSubmission::setForm(QList<QWidget *> controls, FormMessageBox *errorBox)
{
    m_controls = std::move(controls);
    m_errorBox = errorBox;
}

void FormSubmission::submit()
{
    // An idle form starts the attempt under runGuarded; while busy, the press or Enter is dropped.
    if (!m_busy)
        runGuarded(m_attempt());
}

void FormSubmission::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setBusy(busy);
    // The button is disabled as well as shown busy, so it takes no clicks during the attempt.
    m_button->setEnabled(!busy);
    for (QWidget *control : std::as_const(m_controls))
        control->setEnabled(!busy);
    Q_EMIT busyChanged(busy);
}

void FormSubmission::begin()
{
    setBusy(true);
    if (m_errorBox)
        m_errorBox->setText(QString());
}

void FormSubmission::fail(const QString &text)
{
    if (m_errorBox)
        m_errorBox->setText(text);
    // The error text is set first, and the form is then enabled so the focus can move back into
    // it.
    setBusy(false);
    // The disabled form lost the focus: it comes back to the first control.
    if (!m_controls.isEmpty())
        m_controls.first()->setFocus(Qt::OtherFocusReason);
}
