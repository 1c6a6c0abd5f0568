#include "manager/start_up.h"

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/proxy_client.h"
#include "app/stored_settings.h"
#include "app/throw_trace.h"
#include "common/app_path.h"
#include "common/error_text.h"
#include "common/outgoing_http_routing.h"
#include "common/preferences.h"
#include "common/secret_store.h"
#include "desktop/url_schemes.h"
#include "manager/application.h"
#include "manager/controller_seams.h"
#include "manager/desktop_managers.h"
#include "providers/config_saver.h"
#include "providers/network_detection.h"
#include "providers/outgoing_http_binding.h"
#include "providers/provider_container.h"
#include "screens/shell/init_error_screen.h"
#include "services/bff_app_storage.h"
#include "widgets/color_scheme_cache.h"

#include <QCoreApplication>
#include <QOperatingSystemVersion>
#include <QSysInfo>

StartedApplication::StartedApplication() = default;
StartedApplication::StartedApplication(StartedApplication &&) noexcept = default;

StartedApplication &StartedApplication::operator=(StartedApplication &&other) noexcept
{
    if (this != &other) {
        {
            // The start this one held ends first, in its own order rather than the members'.
            StartedApplication ending(std::move(*this));
        }
        container = std::move(other.container);
        saver = std::move(other.saver);
        outgoingHttp = std::move(other.outgoingHttp);
        window = std::move(other.window);
        failed = other.failed;
        anotherInstance = other.anotherInstance;
    }
    return *this;
}

StartedApplication::~StartedApplication()
{
    window.reset();
    outgoingHttp.clear();
    saver.reset();
    container.reset();
}

int systemMajorVersion()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (os.majorVersion() > 0)
        return os.majorVersion();
    return QSysInfo::kernelVersion().section(QLatin1Char('.'), 0, 0).toInt();
}

namespace {

void installNetworkDetectionEnvironment()
{
    // On top of what is in force: a test's stand-ins for the public probes stay.
    NetworkDetectionEnvironment environment = NetworkDetection::environment();
    environment.updateGroupsDebounce = [](std::chrono::milliseconds delay) {
        if (controllerSeams().updateGroupsDebounce)
            controllerSeams().updateGroupsDebounce(delay);
    };
    NetworkDetection::setEnvironment(std::move(environment));
}

} // namespace

QCoro::Task<StartedApplication> bootstrapApplication(ProcessServices services)
{
    StartedApplication started;
    // Where a start-up error was thrown, for the error screen.
    const ThrowTrace::Recording throwTrace;
    installSecretStore(std::move(services.secretStore));
    picker().setSaveDialog(std::move(services.saveDialog));
    try {
        installPlatformErrorHook();
        // Before anything is read, so that a second start never touches the stored data of the running one.
        if (!takeApplicationInstance()) {
            started.anotherInstance = true;
            co_return started;
        }
        // What a killed run left pointed at its dead port goes back first, not after what may keep the start-up
        // waiting (the protected store) or end it on the error screen. Not awaited: the channel runs the proxy
        // manager's later calls after it.
        if (platform::ProxyChannel *channel = proxyClient())
            channel->stopProxy();
        registerApplicationUrlSchemes(QCoreApplication::applicationFilePath());
        started.container = co_await globalState().init(systemMajorVersion());
        OutgoingHttpRouting::install();
        started.outgoingHttp = bindOutgoingHttpState(*started.container);
        installNetworkDetectionEnvironment();
        // Before the first backend request.
        installAppBffStorage();
        // The theme's colour scheme is read back rather than made again, before the first frame.
        ColorSchemeCache::useFile(appPath().colorSchemeCachePath());
        started.saver = std::make_unique<ConfigSaver>(*started.container, [](const Config &config) {
            runGuarded(saveSettings(preferences(), config.toJson(), [] {
                if (ConfigSaver *saver = appController().configSaver())
                    saver->saveNow();
            }));
        });
        appController().setContainer(started.container.get());
        appController().setConfigSaver(started.saver.get());
        auto root = std::make_unique<Application>(*started.container,
                                                  Application::AfterAttach{.initLink = startDeepLinkListener});
        // The desktop's tools that make us the links' handler take up to a second: after the first frame.
        QObject::connect(root.get(), &Application::firstFrame, root.get(), claimApplicationUrlSchemesInBackground,
                         Qt::SingleShotConnection);
        started.window = std::move(root);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appController().detach();
        started.window.reset();
        started.outgoingHttp.clear();
        started.saver.reset();
        started.container.reset();
        started.failed = true;
        started.window = std::make_unique<InitErrorScreen>(errorText(error), ThrowTrace::of(error));
    }
    co_return started;
}
