#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// No save dialog is installed (a process without the GUI): nothing can be offered to the user.
class SaveDialogUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Exports a file through a save-file dialog. The dialog is the GUI layer's (widgets/save_file_dialog.h), installed
// by the start-up, so that this base library needs no widgets.
class Picker
{
public:
    // Shows a save dialog with the suggested file name in the initial directory; yields the chosen path, none when
    // the user cancels.
    using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(QString fileName, QString directory)>;

    // Offers the file at `path` under `fileName`, starting in the downloads directory; copies it to the chosen
    // destination and deletes `path` in every case but a failed copy (that error reaches the caller and the file
    // stays). A missing `path` is created empty first. Yields the destination, none when cancelled. Throws
    // SaveDialogUnavailable, leaving `path` as it is, when no dialog is installed.
    QCoro::Task<std::optional<QString>> saveFileWithPath(QString fileName, QString path);

    void setSaveDialog(SaveDialog dialog);

private:
    SaveDialog m_dialog;
};

Picker &picker();
