// The yardstick of the start-up benchmark: a bare Qt window of the application's size that reports its first
// frame the way Orvane does.

#include "reporting_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ReportingWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1000, 680);
    window.show();
    return app.exec();
}
