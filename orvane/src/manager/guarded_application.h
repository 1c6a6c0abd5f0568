#pragma once

#include <QApplication>

// The application object: an error thrown out of any event handler goes to the guarded zone instead of ending the
// process.
class GuardedApplication : public QApplication
{
public:
    GuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
