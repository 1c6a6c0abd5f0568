// Time from process start to the first frame: Orvane with no stored profile (the start page) and with 50 profiles and
// a stored sign-in (the home shell with the dashboard), against a bare Qt window and against the text floor (the
// bare window with the home shell's first text in plain labels) started the same way in this run.
// The stored sign-in is on record in the preferences, so the home shell is on the first frame; the protected store
// confirms the token afterwards (a desktop session, or headless inside `dbus-run-session`), which this benchmark
// does not wait for. Each line names the page on the measured frame: the sign-in gate's own page ("homePage",
// "loginScreen", or "authGateProgress" while the gate still checks). Each start is a new process with the same
// platform (offscreen unless QT_QPA_PLATFORM says otherwise); the figure of each contender is the median of its
// repeats. Each process reports its first frame (`common/first_frame_report.h`) at two points: when the top-level
// widget's paint event comes (before its children are painted; the point of the earlier rounds) and when the whole
// frame is painted and flushed; beside the time, the main thread's CPU time to that point, which changes far less
// with the machine's load.
//
//     build/bin/orvane_bench_first_frame [repeats]      (default 9)

#include "common/app_path.h"
#include "common/preferences.h"
#include "common/secret_store_memory.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "models/config.h"
#include "models/profile.h"
#include "test_ports/free_loopback_port.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Stores settings (a free mixed port, so that the cores of the runs meet nothing) and `profiles` profiles under
// the data folder `dataHome`, where Orvane started with XDG_DATA_HOME=dataHome finds them; with `session`, a backend
// token as an older installation left it in the preferences (read when the protected store has none).
void seed(const QString &dataHome, int profiles, bool session)
{
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    AppPath paths;
    Preferences preferences(paths.sharedPreferencesPath(), std::make_shared<MemorySecretStore>());
    Config config;
    config.patchKelvoConfig.mixedPort = test_ports::freeLoopbackPort();
    QCoro::waitFor(preferences.saveConfig(config.toJson()));
    preferences.setVersion();
    if (session)
        preferences.setText(QStringLiteral("trevik_bff_token"), QStringLiteral("bench-session-token"));
    Database database([path = paths.databasePath()] { return path; });
    QList<Profile> list;
    for (int index = 0; index < profiles; ++index) {
        Profile profile;
        profile.id = 1000 + index;
        profile.label = QStringLiteral("Profile %1").arg(index + 1);
        profile.url = QStringLiteral("http://127.0.0.1:9/sub/%1").arg(index);
        profile.order = index;
        profile.lastUpdateDate = QDateTime::currentDateTime();
        list.append(profile);
    }
    QCoro::waitFor(database.profilesDao().setAll(list));
    database.close();
}

struct Moment
{
    // -1 when none came within 20 s.
    double ms = -1;
    double mainThreadCpuMs = -1;
};

struct FirstFrame
{
    // When the top-level widget's paint event came, and when the whole frame was painted.
    Moment topLevel;
    Moment painted;
    // The object name of the page shown ("startPage", "homePage"; empty for the yardsticks).
    QByteArray page;
};

double steadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The moments of the first frame after QProcess::start, from the process's "first-frame" line.
FirstFrame firstFrame(const QString &program, const QString &dataHome)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANE_REPORT_FIRST_FRAME", "1");
    environment.insert("XDG_DATA_HOME", dataHome);
    // The run's own single-instance channel and start-at-login folder: a running Orvane is neither asked nor
    // touched, and the desktop's autostart stays as it is.
    const QString runtime = dataHome + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("XDG_CONFIG_HOME", dataHome + QStringLiteral("/config"));
    // The run may get as far as pointing the system proxy at the core: never the machine's own setting.
    environment.insert("GSETTINGS_BACKEND", "memory");
    // The sign-in gate resolves the backend at start: a closed loopback port, never the service's own hosts.
    environment.insert("ORVANE_BACKEND_OVERRIDE", "http://127.0.0.1:9");
    if (!environment.contains("QT_QPA_PLATFORM") && !environment.contains("DISPLAY"))
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    const double started = steadyMs();
    process.start(program, {});
    QByteArray seen;
    FirstFrame result;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] {
        seen += process.readAllStandardError();
        const qsizetype at = seen.indexOf("first-frame ");
        const qsizetype end = at >= 0 ? seen.indexOf('\n', at) : -1;
        if (end < 0)
            return;
        // "first-frame <ms> <CPU ms> <ms> <CPU ms> [page]"
        const QList<QByteArray> fields = seen.mid(at, end - at).split(' ');
        if (fields.size() >= 5) {
            result.topLevel = {fields[1].toDouble() - started, fields[2].toDouble()};
            result.painted = {fields[3].toDouble() - started, fields[4].toDouble()};
            result.page = fields.value(5);
        }
        loop.quit();
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    QTemporaryDir work;
    const QString empty = work.filePath("empty");
    const QString fifty = work.filePath("fifty");
    seed(empty, 0, false);
    seed(fifty, 50, true);

    struct Contender
    {
        const char *name;
        QString program;
        QString dataHome;
        std::vector<FirstFrame> frames;
        QByteArray page;

        // Over the starts that reported a frame.
        double median(double Moment::*value, Moment FirstFrame::*moment) const
        {
            std::vector<double> values;
            for (const FirstFrame &frame : frames) {
                if (frame.painted.ms >= 0)
                    values.push_back(frame.*moment.*value);
            }
            return ::median(values);
        }
    };
    std::vector<Contender> contenders{{"bare Qt window (baseline)", BARE_WINDOW_PATH, work.filePath("bare"), {}},
                                      {"text floor", TEXT_FLOOR_PATH, work.filePath("floor"), {}},
                                      {"Orvane, no profile", ORVANE_PATH, empty, {}},
                                      {"Orvane, 50 profiles, signed in", ORVANE_PATH, fifty, {}}};
    for (int round = 0; round < repeats; ++round) {
        for (Contender &contender : contenders) {
            const FirstFrame frame = firstFrame(contender.program, contender.dataHome);
            contender.frames.push_back(frame);
            contender.page = frame.page;
        }
    }

    std::printf("First frame after process start (%s, median of %d): time, and the main thread's CPU time\n",
                qEnvironmentVariableIsSet("DISPLAY") ? "X display" : "offscreen", repeats);
    std::printf("  %-32s %-40s %s\n", "", "whole frame painted (ratio to bare)", "top-level paint event (ratio)");
    const Contender &bare = contenders[0];
    const auto ratio = [](double value, double baseline) { return baseline > 0 ? value / baseline : 0.0; };
    for (const Contender &contender : contenders) {
        std::printf("  %-32s", contender.name);
        for (Moment FirstFrame::*moment : {&FirstFrame::painted, &FirstFrame::topLevel}) {
            const double ms = contender.median(&Moment::ms, moment);
            const double cpu = contender.median(&Moment::mainThreadCpuMs, moment);
            std::printf(" %6.1f ms (%.2f), CPU %5.1f ms (%.2f)   ", ms, ratio(ms, bare.median(&Moment::ms, moment)),
                        cpu, ratio(cpu, bare.median(&Moment::mainThreadCpuMs, moment)));
        }
        std::printf("%s\n", contender.page.constData());
        const auto missing = std::count_if(contender.frames.begin(), contender.frames.end(),
                                           [](const FirstFrame &frame) { return frame.painted.ms < 0; });
        if (missing > 0)
            std::printf("    (%d of its starts showed no frame within 20 s)\n", int(missing));
    }
    const Contender &floor = contenders[1];
    const Contender &home = contenders[3];
    std::printf("Whole frame: home shell / text floor %.2f (CPU %.2f); text floor / bare window %.2f (CPU %.2f)\n",
                ratio(home.median(&Moment::ms, &FirstFrame::painted), floor.median(&Moment::ms, &FirstFrame::painted)),
                ratio(home.median(&Moment::mainThreadCpuMs, &FirstFrame::painted),
                      floor.median(&Moment::mainThreadCpuMs, &FirstFrame::painted)),
                ratio(floor.median(&Moment::ms, &FirstFrame::painted), bare.median(&Moment::ms, &FirstFrame::painted)),
                ratio(floor.median(&Moment::mainThreadCpuMs, &FirstFrame::painted),
                      bare.median(&Moment::mainThreadCpuMs, &FirstFrame::painted)));
    std::printf("Target: the home shell's first frame (signed in, 50 profiles) at most 1.6 x the bare window.\n");
    return 0;
}
