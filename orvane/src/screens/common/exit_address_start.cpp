/*
 * Posts, with the view as the timer's context, the guarded local-address refresh and the
 * exit-address check for the event loop's next pass.
 */
#include "screens/common/exit_address_start.h"

#include "app/app_controller.h"
#include "app/guarded_zone.h"

#include <QTimer>
#include <QWidget>

void startExitAddressAfterFrame(QWidget *view)
{
    QTimer::singleShot(0, view, [] {
        runGuarded(appController().updateLocalIp());
        appController().addCheckIp();
    });
}
