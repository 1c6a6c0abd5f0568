// The process's CPU time while the dashboard's card grid shows every card it offers and the real TamskCore carries
// traffic (curl fetching from a local origin through its mixed port, about 2 MB/s), the application's own update
// tick asking the core for the traffic every second; against the same process with an idle bare window (no tick),
// and with the grid's window hidden (tick running). Each phase runs in real time for the given seconds; figures are
// CPU time over wall time, in per cent of one core. Also prints what repainted while the grid showed.
//
//   QT_QPA_PLATFORM=offscreen build/bin/orvane_bench_dashboard_grid [seconds per phase]      (default 10; TamskCore,
//   python3 and curl beside it)

#include "../support/local_servers.h"
#include "app/app_controller.h"
#include "app/guarded_zone.h"
#include "app/update_tick.h"
#include "common/app_path.h"
#include "common/file_ext.h"
#include "core/core_controller.h"
#include "manager/theme_manager.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/grid/dashboard_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Counts the widgets' paint events: what a tick repaints.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    QMap<QByteArray, int> byWidget;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            ++byWidget[QByteArray(watched->metaObject()->className()) + "/" + watched->objectName().toLatin1()];
        }
        return QObject::eventFilter(watched, event);
    }
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Per cent of one core the process used while the event loop ran for `seconds`.
double cpuPercentOver(int seconds)
{
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return 100.0 * (processCpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
}

void runToEnd(QCoro::Task<void> task)
{
    bool done = false;
    runGuarded([](QCoro::Task<void> inner, bool &flag) -> QCoro::Task<void> {
        co_await std::move(inner);
        flag = true;
    }(std::move(task), done));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QTemporaryDir home;
    appPath().setHomeDirOverride(home.path());
    appPath().setExecutableDirOverride(QCoreApplication::applicationDirPath());

    // The origin, and curl fetching from it through the core's mixed port for as long as the run lasts.
    const quint16 originPort = freePort();
    QFile body(home.filePath(QStringLiteral("body")));
    if (!body.open(QIODevice::WriteOnly) || !body.resize(64 << 20))
        fail("cannot write the origin's body");
    body.close();
    QProcess origin;
    origin.start(QStringLiteral("python3"),
                 {QStringLiteral(HTTP_ORIGIN_SCRIPT), QString::number(originPort), body.fileName()});
    if (!waitForPort(originPort))
        fail("the origin did not start");

    ProviderContainer container;
    appController().setContainer(&container);
    container.notifier(initProvider).setState(true);
    ThemeManager theme(container, false);
    // The application keeps its settings alive; so does this run.
    const Subscription settings = container.listen(appSettingProvider, [](const AppSettingProps &) {});
    container.notifier(appSettingProvider).update([](const AppSettingProps &props) {
        return props.copyWith([](AppSettingProps &next) {
            next.dashboardWidgets = {DashboardWidget::networkSpeed, DashboardWidget::accelerationMode,
                                     DashboardWidget::trafficUsage, DashboardWidget::networkDetection,
                                     DashboardWidget::intranetIp,   DashboardWidget::memoryInfo};
        });
    });
    container.notifier(viewSizeProvider).setState(ViewSize{1200, 800});

    runToEnd([]() -> QCoro::Task<void> {
        co_await coreController().preload();
        co_await coreController().init(1);
    }());
    const quint16 mixedPort = freePort();
    FileExt::safeWriteAsBytes(appPath().configFilePath(),
                              "mixed-port: " + QByteArray::number(mixedPort) +
                                  "\nmode: rule\nlog-level: error\nrules:\n  - MATCH,DIRECT\n");
    runToEnd([]() -> QCoro::Task<void> {
        const QString refused = co_await coreController().setupConfig(SetupParams{});
        if (!refused.isEmpty())
            fail(qPrintable(QStringLiteral("the core refused the configuration: ") + refused));
        if (!co_await coreController().startListener())
            fail("the core did not start its listeners");
    }());
    if (!waitForPort(mixedPort))
        fail("the core's mixed port did not open");
    // curl itself, started again whenever a fetch ends, so that stopping it leaves nothing behind.
    QProcess load;
    bool loading = true;
    const QStringList curlArguments{QStringLiteral("-s"),
                                    QStringLiteral("--limit-rate"),
                                    QStringLiteral("2M"),
                                    QStringLiteral("-x"),
                                    QStringLiteral("http://127.0.0.1:%1").arg(mixedPort),
                                    QStringLiteral("http://127.0.0.1:%1/length").arg(originPort),
                                    QStringLiteral("-o"),
                                    QStringLiteral("/dev/null")};
    QObject::connect(&load, &QProcess::finished, [&] {
        if (loading)
            load.start(QStringLiteral("curl"), curlArguments);
    });
    load.start(QStringLiteral("curl"), curlArguments);

    // The application's update tick, asking the core for the traffic every second.
    UpdateTick tick;

    PaintCounter counter;
    app.installEventFilter(&counter);

    QWidget bare;
    bare.resize(1200, 800);
    bare.show();
    QCoreApplication::processEvents();
    const double idle = cpuPercentOver(seconds);
    bare.hide();

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new DashboardGrid(container));
    column->addStretch(1);
    window.resize(1200, 800);
    window.show();
    runGuarded(tick.start(QList<UpdateTick::Task>{[] { return appController().updateTraffic(); }}));
    cpuPercentOver(1); // the cards' entrance
    counter.paints = 0;
    counter.byWidget.clear();
    const double shown = cpuPercentOver(seconds);
    const int shownPaints = counter.paints;
    const int liveCards = int(window.findChildren<LiveCard *>().size());
    window.hide();
    cpuPercentOver(1);
    counter.paints = 0;
    const double hidden = cpuPercentOver(seconds);
    const int hiddenPaints = counter.paints;

    std::printf("dashboard grid, every card, core's traffic tick 1 s, %d s per phase (CPU %% of one core)\n", seconds);
    std::printf("  idle bare window     %6.3f %%\n", idle);
    std::printf("  grid shown           %6.3f %%   (target < 2 %%)    %s\n", shown, shown < 2.0 ? "ok" : "OVER");
    std::printf("  window hidden        %6.3f %%   (target < 0.2 %%)  %s\n", hidden, hidden < 0.2 ? "ok" : "OVER");
    const Traffic total = container.read(totalTrafficProvider);
    std::printf("  the core carried %.1f MB down in all\n", total.down.toDouble() / (1 << 20));
    std::printf("  widget paints: %.1f a second shown (%d cards), %.1f hidden\n", double(shownPaints) / seconds,
                liveCards, double(hiddenPaints) / seconds);
    std::printf("  what repainted while shown (widget/name: paints):\n");
    for (auto it = counter.byWidget.begin(); it != counter.byWidget.end(); ++it)
        std::printf("    %s %d\n", it.key().constData(), it.value());
    std::printf("  shown - idle         %6.3f %%,  hidden - idle %6.3f %%\n", shown - idle, hidden - idle);
    tick.stop();
    loading = false;
    load.kill();
    load.waitForFinished(3000);
    runToEnd(coreController().shutdown(true));
    appController().detach();
    origin.terminate();
    origin.waitForFinished(3000);
    return 0;
}
