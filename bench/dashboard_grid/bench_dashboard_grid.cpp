// The process's CPU time while the dashboard's card grid shows every card it offers and the traffic figures change
// every second, as the controller's traffic tick writes them (a new sample of the speed list and a new total),
// against the same process with an idle bare window, and with the grid's window hidden. Each phase runs in real
// time for the given seconds; the figures are CPU time over wall time, in per cent of one core.
//
//   QT_QPA_PLATFORM=offscreen build/bin/orvane_bench_dashboard_grid [seconds per phase]      (default 10)

#include "app/app_controller.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "views/dashboard_grid.h"
#include "widgets/theme_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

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

    // The traffic tick: one sample a second and the growing total, as the controller writes them.
    qint64 up = 0;
    qint64 down = 0;
    int tick = 0;
    QTimer traffic;
    traffic.setInterval(1000);
    QObject::connect(&traffic, &QTimer::timeout, [&] {
        ++tick;
        const qint64 rateUp = 20'000 + 7'000 * (tick % 5);
        const qint64 rateDown = 900'000 + 130'000 * (tick % 7);
        up += rateUp;
        down += rateDown;
        container.notifier(trafficsProvider).addTraffic(Traffic{.up = rateUp, .down = rateDown});
        container.notifier(totalTrafficProvider).setState(Traffic{.up = up, .down = down});
    });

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
    traffic.start();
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

    std::printf("dashboard grid, every card, traffic tick 1 s, %d s per phase (CPU %% of one core)\n", seconds);
    std::printf("  idle bare window     %6.3f %%\n", idle);
    std::printf("  grid shown           %6.3f %%   (target < 2 %%)    %s\n", shown, shown < 2.0 ? "ok" : "OVER");
    std::printf("  window hidden        %6.3f %%   (target < 0.2 %%)  %s\n", hidden, hidden < 0.2 ? "ok" : "OVER");
    std::printf("  widget paints: %.1f a second shown (%d cards), %.1f hidden\n", double(shownPaints) / seconds,
                liveCards, double(hiddenPaints) / seconds);
    std::printf("  what repainted while shown (widget/name: paints):\n");
    for (auto it = counter.byWidget.begin(); it != counter.byWidget.end(); ++it)
        std::printf("    %s %d\n", it.key().constData(), it.value());
    std::printf("  shown - idle         %6.3f %%,  hidden - idle %6.3f %%\n", shown - idle, hidden - idle);
    appController().detach();
    return 0;
}
