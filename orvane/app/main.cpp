#include "common/picker.h"
#include "common/secret_store.h"
#include "keychain/secret_store_keychain.h"
#include "widgets/save_file_dialog.h"

#include <QApplication>
#include <QLabel>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    installSecretStore(std::make_shared<KeychainSecretStore>());
    picker().setSaveDialog(showSaveFileDialog);

    QLabel window(QStringLiteral("Orvane %1").arg(QApplication::applicationVersion()));
    window.setAlignment(Qt::AlignCenter);
    window.resize(960, 640);
    window.setWindowTitle(QStringLiteral("Orvane"));
    window.show();
    return app.exec();
}
