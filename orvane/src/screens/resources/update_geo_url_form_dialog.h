#pragma once

// The dialog that edits one geo-data file's download URL: a text field of one to five lines filled with the current
// URL; "提交" closes with the text as typed (an empty field does nothing), "重置" (shown when a default exists and
// differs from the URL the dialog opened with) closes with the default. Dismissing gives no result.

#include "widgets/common_dialog.h"

#include <optional>

class QPlainTextEdit;

class UpdateGeoUrlFormDialog : public CommonDialog
{
    Q_OBJECT

public:
    UpdateGeoUrlFormDialog(const QString &title, const QString &url, const std::optional<QString> &defaultUrl,
                           QWidget *parent = nullptr);

private:
    void handleUpdate();
    void handleReset();

    QPlainTextEdit *m_urlField;
    std::optional<QString> m_defaultUrl;
};
