// Memory of the whole application (its own process, the core and the web engine's processes) signed in with the
// dashboard shown and the chat never opened, with the chat opened and loaded, and after the chat was closed again,
// beside a bare Qt window (orvane_bench_bare_window) measured in the same run. The application runs in this process
// with its own start-up, against the fixture backend: the demo account signs in on the sign-in screen and the
// dashboard shows the account's lines; the chat is the fixture's chat page. Figures are proportional set sizes (shared
// pages split among the processes that map them), the resident set sizes beside them.
//
//     build/bin/orvane_bench_chat_memory      (offscreen unless QT_QPA_PLATFORM or DISPLAY says otherwise)

#include "../support/local_servers.h"
#include "../support/process_tree_memory.h"
#include "app/app_controller.h"
#include "common/app_path.h"
#include "common/preferences.h"
#include "common/secret_store_memory.h"
#include "core/core_controller.h"
#include "database/database.h"
#include "manager/application.h"
#include "manager/guarded_application.h"
#include "manager/start_up.h"
#include "models/config.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/auth/login_screen.h"
#include "screens/customer_service/customer_service_page.h"
#include "screens/shell/home_page.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop for `ms`, or until `done` holds (checked every 50 ms); whether it held.
bool runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!(done && done())) {
        if (clock.elapsed() >= ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void settle()
{
    runUntil({}, 3000);
}

TreeMemory bareWindow(const QString &dataHome)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BARE_WINDOW_PATH), {});
    QByteArray seen;
    if (!runUntil(
            [&] {
                seen += process.readAllStandardError();
                return seen.contains("first-frame");
            },
            20000))
        fail("the bare window showed no frame");
    settle();
    const TreeMemory memory = processTreeMemory(pid_t(process.processId()));
    process.terminate();
    process.waitForFinished(5000);
    return memory;
}

// The fixture backend on a free port; its base address.
QString startBackend(QProcess &backend)
{
    backend.start(QStringLiteral(FIXTURE_BACKEND_PATH), {QStringLiteral("--port"), QStringLiteral("0")});
    if (!backend.waitForReadyRead(20000))
        fail("the fixture backend did not start");
    return QString::fromUtf8(backend.readLine()).trimmed();
}

// A free mixed port, so that the run's core meets nothing.
void seedSettings()
{
    AppPath paths;
    Preferences preferences(paths.sharedPreferencesPath(), std::make_shared<MemorySecretStore>());
    Config config;
    config.patchKelvoConfig.mixedPort = freePort();
    QCoro::waitFor(preferences.saveConfig(config.toJson()));
    preferences.setVersion();
}

// The demo account's sign-in on the sign-in screen, as the user makes it.
bool signIn(Application *root)
{
    LoginScreen *screen = nullptr;
    if (!runUntil([&] { return (screen = root->findChild<LoginScreen *>()) && screen->isVisible(); }, 30000))
        return false;
    auto *email = screen->findChild<QLineEdit *>(QStringLiteral("email"));
    auto *password = screen->findChild<QLineEdit *>(QStringLiteral("password"));
    auto *login = screen->findChild<QAbstractButton *>(QStringLiteral("loginButton"));
    if (!email || !password || !login)
        return false;
    email->setText(QStringLiteral("demo@example.com"));
    password->setText(QStringLiteral("orvane-demo"));
    login->click();
    return true;
}

void print(const char *name, const TreeMemory &memory, const TreeMemory &bare)
{
    std::printf("  %-44s PSS %7.1f MiB (%.2f x bare)   RSS %7.1f MiB   %d processes\n", name, memory.pssMiB,
                bare.pssMiB > 0 ? memory.pssMiB / bare.pssMiB : 0.0, memory.rssMiB, memory.processes);
}

} // namespace

int main(int argc, char *argv[])
{
    // Everything the run stores lies in a folder of its own; a running Orvane is neither asked nor touched.
    QTemporaryDir work;
    const QString runtime = work.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As `make run` starts the application: the web engine's sandbox refuses to run as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));

    const TreeMemory bare = bareWindow(work.filePath(QStringLiteral("bare")));

    QProcess backend;
    const QString baseUrl = startBackend(backend);
    qputenv("ORVANE_BACKEND_OVERRIDE", baseUrl.toUtf8());
    seedSettings();

    StartedApplication started =
        QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
    auto *root = qobject_cast<Application *>(started.window.get());
    if (!root)
        fail("the application did not start");
    root->launch();
    if (!signIn(root))
        fail("no sign-in screen");
    ProviderContainer &container = *started.container;
    const auto home = [root] { return root->findChild<HomePage *>(); };
    if (!runUntil([&] { return home() && home()->isVisible() && !container.read(groupsProvider).isEmpty(); }, 90000))
        fail("the dashboard did not show the account's lines");
    settle();
    const pid_t self = ::getpid();
    const QList<pid_t> notTheApplication{pid_t(backend.processId())};
    const TreeMemory dashboard = processTreeMemory(self, notTheApplication);

    bool revealed = false;
    QObject::connect(home()->customerServicePage(), &CustomerServicePage::revealed, [&revealed] { revealed = true; });
    container.notifier(customerServiceVisibleProvider).setState(true);
    appController().toPage(PageLabel::customerService);
    if (!runUntil([&] { return revealed; }, 60000))
        fail("the chat did not load");
    settle();
    const TreeMemory chatOpen = processTreeMemory(self, notTheApplication);

    home()->closeCustomerService();
    settle();
    const TreeMemory chatClosed = processTreeMemory(self, notTheApplication);

    std::printf("Memory of the whole application (%s)\n",
                qEnvironmentVariableIsSet("DISPLAY") ? "X display" : qgetenv("QT_QPA_PLATFORM").constData());
    print("bare Qt window (baseline)", bare, bare);
    print("signed in, dashboard, chat never opened", dashboard, bare);
    print("chat opened and loaded", chatOpen, bare);
    print("chat closed again (its web view kept)", chatClosed, bare);
    std::printf("  the chat's share: PSS +%.1f MiB while open, +%.1f MiB once closed\n",
                chatOpen.pssMiB - dashboard.pssMiB, chatClosed.pssMiB - dashboard.pssMiB);

    QCoro::waitFor(coreController().shutdown(true));
    started = StartedApplication();
    database().close();
    backend.terminate();
    backend.waitForFinished(5000);
    return 0;
}
