// Orvane's entry point: the guarded start. Errors nobody caught, at any time of the run, are logged as
// "uncaught zone error: ..." and shown; Qt's own warnings are logged as "platform error: ...".

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/proxy_client.h"
#include "common/first_frame_report.h"
#include "core/core_controller.h"
#include "database/database.h"
#include "desktop/main_window.h"
#include "keychain/secret_store_backend.h"
#include "keychain/secret_store_keychain.h"
#include "manager/application.h"
#include "manager/desktop_managers.h"
#include "manager/guarded_application.h"
#include "manager/process_termination.h"
#include "manager/start_up.h"
#include "platform/font_files.h"
#include "platform/window_ext_channel.h"
#include "providers/config_saver.h"
#include "screens/shell/auth_gate.h"
#include "widgets/navigator.h"
#include "widgets/save_file_dialog.h"

#include <QCoroTask>
#include <QStackedWidget>

#include <memory>
#include <thread>

namespace {

// Shows the started window and runs the main loop until the application's exit; its exit code.
int run(StartedApplication &started, ProcessTermination &termination, GuardedApplication &app)
{
    auto *root = qobject_cast<Application *>(started.window.get());
    termination.enter(root ? ProcessTermination::Phase::windowRuns : ProcessTermination::Phase::windowless);
    // The start-up benchmark waits for its first-frame line; the page it names is the sign-in gate's own page for
    // the gate (its progress ring, the home shell or the sign-in screen).
    if (root && qEnvironmentVariableIsSet("ORVANE_REPORT_FIRST_FRAME")) {
        QObject::connect(root, &Application::firstFrame, [root] {
            const QWidget *page = root->navigator()->currentWidget();
            if (const auto *pages = qobject_cast<const Navigator *>(page)) {
                if (const auto *gate = qobject_cast<const AuthGate *>(pages->currentPage()))
                    page = gate->currentPage();
            }
            first_frame_report::reportWhenPainted(root, page ? page->objectName().toUtf8() : QByteArray());
        });
    }
    if (root)
        root->launch();
    else
        started.window->show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything else: a terminate request from the first moment on ends the start in order, the desktop's
    // proxy given back, rather than the process at once.
    platform::catchTerminationSignals();
    // Before the application's first text, so that Qt's font database is built without them; fontconfig reads its
    // configuration and font caches while the application object, which needs no font, is made.
    std::jthread fontConfiguration(platform::leaveOutWebFontFiles);
    std::jthread secretStoreBackend(loadSecretStoreBackend);
    GuardedApplication app(argc, argv);
    // Before anything that can take long: a terminate request during the start-up ends it too.
    ProcessTermination termination(applicationWindowExt());
    fontConfiguration.join();
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    ProcessServices services{.secretStore = std::make_shared<KeychainSecretStore>(), .saveDialog = showSaveFileDialog};
    StartedApplication started = QCoro::waitFor(bootstrapApplication(std::move(services)));
    // A later start has handed its link to the running instance.
    if (started.anotherInstance)
        return 0;
    const bool endsAtOnce = termination.requestedDuringStartUp();
    // What a killed run left pointed at its dead port is given back before the start ends (the start-up asked for
    // it without waiting).
    if (endsAtOnce && !started.failed)
        if (platform::ProxyChannel *channel = proxyClient())
            QCoro::waitFor(channel->stopProxy());
    const int code = endsAtOnce ? 0 : run(started, termination, app);
    termination.boundTheEnd();
    // An orderly exit keeps the last settings change and leaves no core behind.
    if (!started.failed) {
        started.saver->flushPendingSave();
        QCoro::waitFor(coreController().shutdown(true));
    }
    // The controller (and the log it feeds) lets go of the container before the container goes: Qt still reports
    // while the application object ends (a core process still ending, for one).
    appController().detach();
    started = StartedApplication();
    // Ends the database thread after the statements already issued.
    database().close();
    return code;
}
