/*
 * Shows a one-button message dialog over the context's window and resolves to whether the button
 * closed it.
 */
#include "screens/auth/account_dialog.h"

#include "widgets/common_button.h"
#include "widgets/common_dialog.h"
#include "widgets/modal_overlay.h"
#include "widgets/theme.h"

#include <QLabel>

QCoro::Task<bool> showAccountDialog(QWidget *context, QString title, QString text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("accountDialogText"));
    // Plain text, so any markup in the message is shown as typed rather than rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::current().text(TypeRole::bodyMedium).font);
    auto *confirm = new CommonButton(QStringLiteral("确定"), CommonButton::Kind::text);
    confirm->setObjectName(QStringLiteral("accountDialogConfirm"));
    QObject::connect(confirm, &QAbstractButton::clicked, confirm,
                     [confirm] { ModalOverlay::closeFrom(confirm, true); });
    auto *dialog = new CommonDialog(title, label, {confirm});
    dialog->setObjectName(QStringLiteral("accountDialog"));
    const QVariant result = co_await showCommonDialog(context, dialog);
    co_return result.toBool();
}
