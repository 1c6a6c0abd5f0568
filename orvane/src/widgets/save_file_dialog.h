#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The platform's save-file dialog, application-modal, opened in `directory` with `fileName` suggested; yields the
// chosen path, none when the user cancels. Installed as the picker's dialog at start (common/picker.h).
QCoro::Task<std::optional<QString>> showSaveFileDialog(QString fileName, QString directory);
