/*
 * Catches whatever an event handler throws, reports it, and answers false for that event.
 */
#include "manager/guarded_application.h"

#include "app/guarded_zone.h"

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaughtError(std::current_exception());
        // Counted as not handled.
        return false;
    }
}
