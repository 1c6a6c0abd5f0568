/*
 * Runs the export dialog that the GUI layer installs through setSaveDialog. The dialog is called
 * through the process-wide picker instance.
 */
#include "common/picker.h"

#include "common/app_path.h"
#include "common/file_ext.h"

#include <QFileInfo>

QCoro::Task<std::optional<QString>> Picker::saveFileWithPath(QString fileName, QString path)
{
    // This check comes before anything touches `path`, so a missing dialog leaves the file as it
    // was.
    if (!m_dialog)
        throw SaveDialogUnavailable("no save dialog is available");
    if (!QFileInfo::exists(path))
        FileExt::safeWriteAsBytes(path, {});
    const std::optional<QString> destination = co_await m_dialog(fileName, appPath().downloadDirPath());
    if (destination)
        FileExt::safeCopy(path, *destination);
    // This is reached after a cancel as well as after a copy; only a throwing safeCopy skips it.
    FileSystemEntityExt::safeDelete(path);
    co_return destination;
}

void Picker::setSaveDialog(SaveDialog dialog)
{
    m_dialog = std::move(dialog);
}

Picker &picker()
{
    static Picker instance;
    return instance;
}
