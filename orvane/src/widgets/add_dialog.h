#pragma once

// The add-or-edit dialog: one outlined text field (floating label, one to three lines) and "Confirm". Confirm or
// Enter validates: the field's own validator first (its message wins, even for an empty text), then the text must
// not be empty. A valid text closes the dialog with the text exactly as typed; otherwise the error shows under the
// field, the outline and label turn to the error colour and the dialog stays. Errors show only after the first
// edit, or after a confirm.

#include "models/field.h"
#include "widgets/common_dialog.h"

class OutlinedTextField;
class QLabel;
class QPlainTextEdit;

class AddDialog : public CommonDialog
{
    Q_OBJECT
public:
    AddDialog(const QString &title, const Field &valueField, QWidget *parent = nullptr);

    // The error for a text, none when valid.
    std::optional<QString> validate(const QString &text) const;
    QPlainTextEdit *input() const;
    OutlinedTextField *field() const
    {
        return m_field;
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
        OutlinedTextField *field;
        QLabel *error;
    };
    static Parts makeParts(const Field &field);
    AddDialog(const QString &title, const Field &valueField, Parts parts, QWidget *parent);
    void showValidation();

    Field m_valueField;
    OutlinedTextField *m_field;
    QLabel *m_error;
};

QCoro::Task<QVariant> showAddDialog(QWidget *context, const QString &title, const Field &valueField);
