/*
 * Builds the URL dialog on top of CommonDialog. The field and action buttons are created first and
 * handed to the base constructor, then found again by object name so their clicks can be wired.
 * The string passed to ModalOverlay::closeFrom is the result the opener awaits.
 */
#include "screens/resources/update_geo_url_form_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/common_button.h"
#include "widgets/modal_overlay.h"
#include "widgets/theme.h"

#include <QPlainTextEdit>

namespace {

QPlainTextEdit *urlFieldOf(const QString &url)
{
    auto *field = new QPlainTextEdit(url);
    field->setObjectName(QStringLiteral("geoUrlField"));
    field->setFont(Theme::current().text(TypeRole::bodyLarge).font);
    const int line = QFontMetrics(field->font()).lineSpacing();
    // One to five lines: the field grows with its text up to five, then scrolls.
    field->setMinimumHeight(line + 24);
    field->setMaximumHeight(5 * line + 24);
    return field;
}

// The reset button is created only when canReset is true. Its absence is later how the constructor
// knows not to connect it.
QList<QWidget *> actionsOf(bool canReset)
{
    QList<QWidget *> actions;
    if (canReset) {
        auto *reset = new CommonButton(appLocalizations().reset(), CommonButton::Kind::text);
        reset->setObjectName(QStringLiteral("geoUrlReset"));
        actions.append(reset);
    }
    auto *submit = new CommonButton(appLocalizations().submit(), CommonButton::Kind::text);
    submit->setObjectName(QStringLiteral("geoUrlSubmit"));
    actions.append(submit);
    return actions;
}

} // namespace

// Reset is offered only when a default exists and differs from the opening URL. For example,
// opening with the default itself shows only submit.
UpdateGeoUrlFormDialog::UpdateGeoUrlFormDialog(const QString &title, const QString &url,
                                               const std::optional<QString> &defaultUrl, QWidget *parent)
    : CommonDialog(title, urlFieldOf(url), actionsOf(defaultUrl && *defaultUrl != url), std::nullopt, parent),
      m_defaultUrl(defaultUrl)
{
    // child() is the field that was handed to the base class, cast back so its text can be read.
    m_urlField = qobject_cast<QPlainTextEdit *>(child());
    if (auto *reset = findChild<QAbstractButton *>(QStringLiteral("geoUrlReset")))
        connect(reset, &QAbstractButton::clicked, this, &UpdateGeoUrlFormDialog::handleReset);
    connect(findChild<QAbstractButton *>(QStringLiteral("geoUrlSubmit")), &QAbstractButton::clicked, this,
            &UpdateGeoUrlFormDialog::handleUpdate);
}

void UpdateGeoUrlFormDialog::handleUpdate()
{
    const QString url = m_urlField->toPlainText();
    if (!url.isEmpty())
        ModalOverlay::closeFrom(this, url);
}

void UpdateGeoUrlFormDialog::handleReset()
{
    // The dereference relies on this slot being connected only when the reset button exists, and
    // that button needs a default.
    ModalOverlay::closeFrom(this, *m_defaultUrl);
}
