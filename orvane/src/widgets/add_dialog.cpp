#include "widgets/add_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/common_button.h"
#include "widgets/modal_overlay.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

AddDialog::Parts AddDialog::makeParts(const Field &field)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(field.label);
    label->setFont(Theme::current().text(TypeRole::bodySmall).font);
    auto *input = new QLineEdit(field.value);
    input->setObjectName(QStringLiteral("valueInput"));
    input->setFont(Theme::current().text(TypeRole::bodyLarge).font);
    input->setMinimumHeight(48);
    input->setPlaceholderText(field.label);
    label->setBuddy(input);
    auto *error = new QLabel;
    error->setObjectName(QStringLiteral("valueError"));
    error->setWordWrap(true);
    error->setFont(Theme::current().text(TypeRole::bodySmall).font);
    QPalette palette = error->palette();
    palette.setColor(QPalette::WindowText, Theme::current().scheme().error);
    error->setPalette(palette);
    error->hide();
    column->addWidget(label);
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
      m_field(valueField), m_input(parts.input), m_error(parts.error)
{
    auto *confirm = findChild<CommonButton *>();
    confirm->setObjectName(QStringLiteral("confirmButton"));
    connect(confirm, &QAbstractButton::clicked, this, &AddDialog::submit);
    connect(m_input, &QLineEdit::returnPressed, this, &AddDialog::submit);
    connect(m_input, &QLineEdit::textEdited, this, &AddDialog::showValidation);
}

std::optional<QString> AddDialog::validate(const QString &text) const
{
    if (m_field.validator) {
        if (std::optional<QString> error = m_field.validator(text))
            return error;
    }
    if (!text.isEmpty())
        return std::nullopt;
    return appLocalizations().emptyTip(appLocalizations().value());
}

void AddDialog::showValidation()
{
    const std::optional<QString> error = validate(m_input->text());
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

void AddDialog::submit()
{
    showValidation();
    if (!validate(m_input->text()))
        ModalOverlay::closeFrom(this, m_input->text());
}

QCoro::Task<QVariant> showAddDialog(QWidget *context, const QString &title, const Field &valueField)
{
    return showCommonDialog(context, new AddDialog(title, valueField));
}
