#pragma once

// The add-or-edit dialog: one labelled text field and "Confirm". Confirm or Enter validates: the field's own
// validator first (its message wins, even for an empty text), then the text must not be empty. A valid text
// closes the dialog with the text exactly as typed; otherwise the error shows under the field and the dialog
// stays. Errors show only after the first edit, or after a confirm.

#include "models/field.h"
#include "widgets/common_dialog.h"

class QLineEdit;
class QLabel;

class AddDialog : public CommonDialog
{
    Q_OBJECT
public:
    AddDialog(const QString &title, const Field &valueField, QWidget *parent = nullptr);

    // The error for a text, none when valid.
    std::optional<QString> validate(const QString &text) const;
    QLineEdit *input() const
    {
        return m_input;
    }
    QLabel *errorLabel() const
    {
        return m_error;
    }
    void submit();

private:
    struct Parts
    {
        QWidget *box;
        QLineEdit *input;
        QLabel *error;
    };
    static Parts makeParts(const Field &field);
    AddDialog(const QString &title, const Field &valueField, Parts parts, QWidget *parent);
    void showValidation();

    Field m_field;
    QLineEdit *m_input;
    QLabel *m_error;
};

QCoro::Task<QVariant> showAddDialog(QWidget *context, const QString &title, const Field &valueField);
