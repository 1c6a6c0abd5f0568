/*
 * Builds the add-or-edit dialog from a text field and a hidden error label, and sends Confirm,
 * Enter and every edit through one validation. makeParts creates these widgets before the
 * CommonDialog base is built, because the base constructor takes the content box. A private
 * constructor then receives them and keeps the pointers. submit shows the validation result and
 * closes the overlay with the text only when validate reports no error.
 */
#include "widgets/add_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/common_button.h"
#include "widgets/modal_overlay.h"
#include "widgets/outlined_text_field.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

// Adding input and error to the box's layout makes them children of the box.
AddDialog::Parts AddDialog::makeParts(const Field &field)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    auto *input = new OutlinedTextField(field.label, field.value);
    input->editor()->setObjectName(QStringLiteral("valueInput"));
    auto *error = new QLabel;
    error->setObjectName(QStringLiteral("valueError"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setContentsMargins(16, 0, 16, 0);
    // Font and colour are applied again on every theme change. Because the label is the context
    // object, the connection ends with the label.
    const auto restyle = [error] {
        error->setFont(Theme::current().text(TypeRole::bodySmall).font);
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, Theme::current().scheme().error);
        error->setPalette(palette);
    };
    QObject::connect(&Theme::current(), &Theme::changed, error, restyle);
    restyle();
    // Hidden until the first edit or confirm, so a fresh dialog shows no error.
    error->hide();
    column->addWidget(input);
    column->addWidget(error);
    return {box, input, error};
}

AddDialog::AddDialog(const QString &title, const Field &valueField, QWidget *parent)
    : AddDialog(title, valueField, makeParts(valueField), parent)
{
}

AddDialog::AddDialog(const QString &title, const Field &valueField, Parts parts, QWidget *parent)
    : CommonDialog(title, parts.box, {new CommonButton(appLocalizations().confirm(), CommonButton::Kind::text)},
                   std::nullopt, parent),
      m_valueField(valueField), m_field(parts.field), m_error(parts.error)
{
    // Finds the Confirm button created in the base initializer, the only CommonButton this class
    // adds.
    auto *confirm = findChild<CommonButton *>();
    confirm->setObjectName(QStringLiteral("confirmButton"));
    connect(confirm, &QAbstractButton::clicked, this, &AddDialog::submit);
    connect(m_field, &OutlinedTextField::submitted, this, &AddDialog::submit);
    // Each edit validates again, so errors appear live from the first edit on.
    connect(m_field, &OutlinedTextField::edited, this, &AddDialog::showValidation);
}

QPlainTextEdit *AddDialog::input() const
{
    return m_field->editor();
}

std::optional<QString> AddDialog::validate(const QString &text) const
{
    // The field's validator runs first and its message wins, even for empty text. Empty text
    // without a validator message gets the generic empty tip.
    if (m_valueField.validator) {
        if (std::optional<QString> error = m_valueField.validator(text))
            return error;
    }
    if (!text.isEmpty())
        return std::nullopt;
    return appLocalizations().emptyTip(appLocalizations().value());
}

void AddDialog::showValidation()
{
    const std::optional<QString> error = validate(m_field->text());
    // An empty string clears any earlier message when the text becomes valid.
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_field->setError(error.has_value());
}

void AddDialog::submit()
{
    // Showing the validation first means a confirm without any edit still reveals the error.
    // validate then runs a second time to decide whether to close.
    showValidation();
    // Closes with the text exactly as typed, without trimming.
    if (!validate(m_field->text()))
        ModalOverlay::closeFrom(this, m_field->text());
}

QCoro::Task<QVariant> showAddDialog(QWidget *context, const QString &title, const Field &valueField)
{
    return showCommonDialog(context, new AddDialog(title, valueField));
}
