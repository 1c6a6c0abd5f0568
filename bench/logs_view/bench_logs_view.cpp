// The logs page holding 100,000 lines while 1,000 lines a second arrive (one each millisecond) for five seconds:
// the user-interface thread's longest stall while following the end, and again with a search that keeps a tenth of
// the lines, beside the longest stall of the same thread idle for as long. Target: no stall over 50 ms.

#include "../support/stall_meter.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/logs/logs_list_model.h"
#include "screens/logs/logs_view.h"
#include "widgets/scaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kLines = 100'000;
constexpr int kSeconds = 5;
constexpr double kStallTarget = 50;

Log numbered(int n)
{
    return Log{.logLevel = n % 7 == 0 ? LogLevel::warning : LogLevel::info,
               .payload = QStringLiteral("[TCP] 127.0.0.1:%1 --> example-%2.test:443 match MATCH using DIRECT")
                              .arg(40000 + n % 20000)
                              .arg(n % 10)};
}

void runFor(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest stall over the phase while a line arrives every millisecond.
double stallWhileLinesArrive(ProviderContainer &container, int &next)
{
    QTimer arrivals;
    arrivals.setTimerType(Qt::PreciseTimer);
    arrivals.setInterval(1);
    QObject::connect(&arrivals, &QTimer::timeout, [&] { container.notifier(logsProvider).addLog(numbered(next++)); });
    StallMeter meter;
    arrivals.start();
    meter.start();
    runFor(kSeconds);
    arrivals.stop();
    return meter.stop();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    ProviderContainer container;
    const auto keepLogs = container.listen(logsProvider, [](const FixedList<Log> &) {});
    FixedList<Log> lines(kLines);
    for (int n = 0; n < kLines; ++n)
        lines.add(numbered(n));
    container.notifier(logsProvider).setState(lines);
    int next = kLines;

    LogsView view(container);
    view.resize(900, 900);
    view.show();
    QCoreApplication::processEvents();

    StallMeter idle;
    idle.start();
    runFor(kSeconds);
    const double idleStall = idle.stop();

    const double followingStall = stallWhileLinesArrive(container, next);
    const int shownFollowing = view.model().rowCount();

    auto *scaffold = view.findChild<CommonScaffold *>();
    scaffold->findChild<QAbstractButton *>(QStringLiteral("searchButton"))->click();
    scaffold->searchField()->setText(QStringLiteral("example-3"));
    QCoreApplication::processEvents();
    const double searchingStall = stallWhileLinesArrive(container, next);

    std::printf("lines held: %d, shown while following: %d, shown with the search: %d\n", kLines, shownFollowing,
                view.model().rowCount());
    std::printf("longest stall, idle (baseline):               %6.1f ms\n", idleStall);
    std::printf("longest stall, following, 1,000 lines/s:      %6.1f ms  (ratio %.1f)\n", followingStall,
                followingStall / std::max(idleStall, 0.1));
    std::printf("longest stall, searching, 1,000 lines/s:      %6.1f ms  (ratio %.1f)\n", searchingStall,
                searchingStall / std::max(idleStall, 0.1));
    const bool met = followingStall <= kStallTarget && searchingStall <= kStallTarget;
    std::printf("target: no stall over %.0f ms: %s\n", kStallTarget, met ? "met" : "MISSED");
    return 0;
}
