// One start-up of the application in a process of its own (the preferences are opened once per process), in the
// home folder named by ORVANE_TEST_HOME: prints which window the start-up made and, for the start-up error screen,
// the error and the stack trace it shows (the frames joined by " | "); "another-instance" when another instance runs.
// ORVANE_PROBE_NO_SECRET_STORE leaves the protected store out of the start. The window is not shown, so the controller
// and the core do not start. With ORVANE_PROBE_SERVE set it stays up as the running instance: it prints "serving", then
// "requested=<link>" for each later start, and ends with the application's own exit (a terminate signal).

#include "common/app_path.h"
#include "common/secret_store_memory.h"
#include "database/database.h"
#include "desktop/single_instance.h"
#include "manager/desktop_managers.h"
#include "manager/start_up.h"

#include <QApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// A Secret Service that was asked for and never answers: the start-up waits on it.
class StalledSecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await stall();
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override
    {
        co_await stall();
    }
    QCoro::Task<> remove(QString) override
    {
        co_await stall();
    }

private:
    static QCoro::Task<> stall()
    {
        QTimer never;
        never.start(std::chrono::hours(24));
        co_await never;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    appPath().setHomeDirOverride(qEnvironmentVariable("ORVANE_TEST_HOME"));
    ProcessServices services;
    if (qEnvironmentVariableIsSet("ORVANE_PROBE_STALLED_SECRET_STORE"))
        services.secretStore = std::make_shared<StalledSecretStore>();
    else if (!qEnvironmentVariableIsSet("ORVANE_PROBE_NO_SECRET_STORE"))
        services.secretStore = std::make_shared<MemorySecretStore>();
    StartedApplication started = QCoro::waitFor(bootstrapApplication(std::move(services)));
    if (started.anotherInstance) {
        std::printf("another-instance\n");
        return 0;
    }
    std::printf("window=%s\n", qPrintable(started.window->objectName()));
    if (auto *error = started.window->findChild<QLabel *>("errorText"))
        std::printf("error=%s\n", error->text().toUtf8().constData());
    if (auto *stack = started.window->findChild<QLabel *>("stackText"))
        std::printf("stack=%s\n", stack->text().replace(QLatin1Char('\n'), QStringLiteral(" | ")).toUtf8().constData());
    int code = 0;
    if (qEnvironmentVariableIsSet("ORVANE_PROBE_SERVE")) {
        QObject::connect(&applicationInstance(), &SingleInstance::requested, [](const QString &link) {
            std::printf("requested=%s\n", qPrintable(link));
            std::fflush(stdout);
        });
        std::printf("serving\n");
        std::fflush(stdout);
        code = app.exec();
        // The window a later start showed began the controller's hand-over, which fails here (no core beside the
        // probe); the teardown after that is not what this mode looks at, so the exit code is handed back as is.
        std::fflush(stdout);
        std::_Exit(code);
    }
    // Ends the database thread after the statements already issued.
    started = StartedApplication();
    database().close();
    return code;
}
