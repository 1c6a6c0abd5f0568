// Delay tests of 5,000 lines with the real TamskCore: every line a socks5 line to one of eight microsocks on
// 127.0.0.1 (one alone cannot take thousands of connections at once), the test URL a local origin, while the
// dashboard's line section shows them in a window (offscreen). While the tests run, a 1 ms timer on the user-interface
// thread records the longest gap between its ticks (the longest stall); the same timer on the idle thread, for as long,
// is the baseline. Prints both, their ratio, the target (no stall over 50 ms), how long the tests and their batches
// took, and how the results reached the section's list: row changes counted, list rebuilds (none expected).
//
//   build/bin/orvane_bench_delay_test [lines]      (default 5000; TamskCore beside it)

#include "../support/local_servers.h"
#include "../support/stall_meter.h"
#include "app/app_controller.h"
#include "app/delay_test.h"
#include "app/groups_refresh.h"
#include "common/app_path.h"
#include "common/file_ext.h"
#include "core/core_controller.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "screens/lines/dashboard_proxies_section.h"
#include "screens/lines/proxy_list_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double stallTarget = 50;

QByteArray profileYaml(int lines, const QList<quint16> &socksPorts, quint16 mixedPort)
{
    QByteArray yaml = "mixed-port: " + QByteArray::number(mixedPort) + "\nmode: rule\nlog-level: error\nproxies:\n";
    QByteArray members;
    for (int i = 0; i < lines; ++i) {
        const QByteArray name = "line-" + QByteArray::number(i);
        yaml += "  - {name: " + name +
                ", type: socks5, server: 127.0.0.1, port: " + QByteArray::number(socksPorts[i % socksPorts.size()]) +
                "}\n";
        members += "      - " + name + "\n";
    }
    return yaml + "proxy-groups:\n  - name: Velmora\n    type: select\n    proxies:\n" + members +
           "rules:\n  - MATCH,Velmora\n";
}

QCoro::Task<void> runAndFlag(QCoro::Task<void> task, bool &done)
{
    co_await task;
    done = true;
}

void spinUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5000;
    QTemporaryDir home;
    appPath().setHomeDirOverride(home.path());
    appPath().setExecutableDirOverride(QCoreApplication::applicationDirPath());

    constexpr int socksServers = 8;
    QList<quint16> socksPorts;
    std::vector<std::unique_ptr<QProcess>> socks;
    for (int i = 0; i < socksServers; ++i) {
        socksPorts.append(freePort());
        socks.push_back(std::make_unique<QProcess>());
        socks.back()->start(QStringLiteral("microsocks"),
                            {"-i", "127.0.0.1", "-p", QString::number(socksPorts.last())});
    }
    const quint16 originPort = freePort();
    QProcess origin;
    QFile body(home.filePath(QStringLiteral("body")));
    if (!body.open(QIODevice::WriteOnly) || body.write("ok") != 2)
        fail("cannot write the origin's body");
    body.close();
    origin.start(QStringLiteral("python3"),
                 {QStringLiteral(HTTP_ORIGIN_SCRIPT), QString::number(originPort), body.fileName()});
    if (!std::all_of(socksPorts.cbegin(), socksPorts.cend(), waitForPort) || !waitForPort(originPort))
        fail("microsocks or the origin did not start");

    ProviderContainer container({selectedMapProvider.overrideWithValue({})});
    const auto keepDelays = container.listen(delayDataSourceProvider, [](const DelayMap &) {});
    const auto keepGroups = container.listen(groupsProvider, [](const QList<Group> &) {});
    // Kept alive, or the test URL set below would be forgotten.
    const auto keepSettings = container.listen(appSettingProvider, [](const AppSettingProps &) {});
    appController().setContainer(&container);
    const QString testUrl = QStringLiteral("http://127.0.0.1:%1/small").arg(originPort);
    container.notifier(appSettingProvider).update([testUrl](const AppSettingProps &props) {
        return props.copyWith([testUrl](AppSettingProps &p) { p.testUrl = testUrl; });
    });
    installGroupsBuilder();

    bool done = false;
    const auto startCore = []() -> QCoro::Task<void> {
        co_await coreController().preload();
        co_await coreController().init(1);
    };
    runAndFlag(startCore(), done);
    spinUntil(done);
    FileExt::safeWriteAsBytes(appPath().configFilePath(), profileYaml(lines, socksPorts, freePort()));
    done = false;
    const auto load = []() -> QCoro::Task<void> {
        const QString refused = co_await coreController().setupConfig(SetupParams{});
        if (!refused.isEmpty())
            fail(qPrintable(QStringLiteral("the core refused the profile: ") + refused));
        co_await ProxiesControllerExt::updateGroups();
    };
    runAndFlag(load(), done);
    spinUntil(done);
    const std::optional<Group> group = GroupsExt::getGroup(container.read(groupsProvider), QStringLiteral("Velmora"));
    if (!group || group->all.size() != lines)
        fail("the core did not report the group of all lines");
    QStringList names;
    for (const Proxy &member : group->all)
        names.append(member.name);

    // The section shows the lines while they are tested, in a page that scrolls as the dashboard does.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    auto *section = new DashboardProxiesSection;
    page->setWidget(section);
    column->addWidget(page);
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
    if (section->model()->rowCount() != lines)
        fail("the section does not show all lines");
    int rowChanges = 0;
    int rebuilds = 0;
    QObject::connect(section->model(), &QAbstractItemModel::dataChanged, [&rowChanges] { ++rowChanges; });
    QObject::connect(section->model(), &QAbstractItemModel::modelReset, [&rebuilds] { ++rebuilds; });

    StallMeter meter;
    QElapsedTimer clock;
    // The delay tests.
    done = false;
    meter.start();
    clock.start();
    runAndFlag(ProxiesControllerExt::delayTest(names), done);
    spinUntil(done);
    const double testsMs = double(clock.nsecsElapsed()) / 1e6;
    const double busyStall = meter.stop();
    // The idle baseline, as long as the tests took.
    meter.start();
    QEventLoop idle;
    QTimer::singleShot(int(testsMs), &idle, &QEventLoop::quit);
    idle.exec();
    const double idleStall = meter.stop();

    int measured = 0;
    int failed = 0;
    for (const std::optional<qint64> &delay : container.read(delayDataSourceProvider).value(testUrl)) {
        if (delay && *delay > 0)
            ++measured;
        else if (delay && *delay < 0)
            ++failed;
    }
    std::printf("delay tests of %d lines (batches of %d): all done in %.0f ms; %d measured, %d failed\n", lines,
                ProxiesControllerExt::delayBatchSize, testsMs, measured, failed);
    std::printf("the section's list: %d row changes, %d rebuilds (expected 0)\n", rowChanges, rebuilds);
    std::printf("longest user-interface stall while testing: %6.1f ms\n", busyStall);
    std::printf("longest stall of the idle thread (baseline): %6.1f ms\n", idleStall);
    std::printf("ratio testing / idle: %.1f; target: no stall over %.0f ms: %s\n", busyStall / std::max(idleStall, 0.1),
                stallTarget, busyStall <= stallTarget ? "met" : "MISSED");

    done = false;
    runAndFlag(coreController().shutdown(true), done);
    spinUntil(done);
    appController().detach();
    for (const auto &server : socks)
        server->terminate();
    origin.terminate();
    for (const auto &server : socks)
        server->waitForFinished(3000);
    origin.waitForFinished(3000);
    return 0;
}
