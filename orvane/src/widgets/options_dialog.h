#pragma once

// The options dialog: one radio tile per option, in order; choosing one closes the dialog with it. The current
// option is marked and scrolled into view when the dialog opens; a value that is none of the options marks
// nothing.

#include "widgets/common_dialog.h"

#include <functional>

class OptionsDialog : public CommonDialog
{
    Q_OBJECT
public:
    OptionsDialog(const QString &title, const QVariantList &options, const QVariant &value,
                  std::function<QString(const QVariant &)> textBuilder, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_current = nullptr;
};

QCoro::Task<QVariant> showOptionsDialog(QWidget *context, const QString &title, const QVariantList &options,
                                        const QVariant &value, std::function<QString(const QVariant &)> textBuilder);
