#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

    QLabel window(QStringLiteral("Orvane %1").arg(QApplication::applicationVersion()));
    window.setAlignment(Qt::AlignCenter);
    window.resize(960, 640);
    window.setWindowTitle(QStringLiteral("Orvane"));
    window.show();
    return app.exec();
}
