/*
 * Shows an application-modal save dialog and suspends the coroutine until it closes, then yields
 * the chosen path or nothing.
 */
#include "widgets/save_file_dialog.h"

#include <QCoroSignal>
#include <QFileDialog>

#include <memory>

QCoro::Task<std::optional<QString>> showSaveFileDialog(QString fileName, QString directory)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), directory);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->selectFile(fileName);
    dialog->open();
    // open() returns at once; awaiting finished resumes with the dialog's result code.
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    const QStringList chosen = dialog->selectedFiles();
    // A cancelled dialog, or an accepted one with no selection, yields nullopt.
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}
