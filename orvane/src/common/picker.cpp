#include "common/picker.h"

#include "common/app_path.h"
#include "common/file_ext.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>

namespace
{
QCoro::Task<std::optional<QString>> platformSaveDialog(QString fileName, QString directory)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), directory);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->selectFile(fileName);
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}
} // namespace

QCoro::Task<std::optional<QString>> Picker::saveFileWithPath(QString fileName, QString path)
{
    if (!QFileInfo::exists(path))
        FileExt::safeWriteAsBytes(path, {});
    const SaveDialog dialog = m_dialog ? m_dialog : SaveDialog(platformSaveDialog);
    const std::optional<QString> destination = co_await dialog(fileName, appPath().downloadDirPath());
    if (destination)
        FileExt::safeCopy(path, *destination);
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
