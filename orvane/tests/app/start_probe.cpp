// One start-up of the application in a process of its own (the preferences are opened once per process), in the
// home folder named by ORVANE_TEST_HOME: prints which window the start-up made and, for the start-up error screen,
// the error it shows. The window is not shown, so the controller and the core do not start.

#include "common/app_path.h"
#include "common/secret_store.h"
#include "common/secret_store_memory.h"
#include "database/database.h"
#include "manager/start_up.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    appPath().setHomeDirOverride(qEnvironmentVariable("ORVANE_TEST_HOME"));
    installSecretStore(std::make_shared<MemorySecretStore>());
    StartedApplication started = QCoro::waitFor(bootstrapApplication());
    std::printf("window=%s\n", qPrintable(started.window->objectName()));
    if (auto *error = started.window->findChild<QLabel *>("errorText"))
        std::printf("error=%s\n", error->text().toUtf8().constData());
    // Ends the database thread after the statements already issued.
    started = StartedApplication();
    database().close();
    return 0;
}
