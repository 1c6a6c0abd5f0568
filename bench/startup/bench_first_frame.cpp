// Time from process start to the first frame: Orvane with no stored profile (the start page) and with 50 profiles and
// a stored sign-in (the home shell with the dashboard), against a bare Qt window started the same way in this run.
// The stored sign-in is on record in the preferences, so the home shell is on the first frame; the protected store
// confirms the token afterwards (a desktop session, or headless inside `dbus-run-session`), which this benchmark
// does not wait for. Each line names the page on the measured frame: the sign-in gate's own page ("homePage",
// "loginScreen", or "authGateProgress" while the gate still checks). Each start is a new process with the same
// platform (offscreen unless QT_QPA_PLATFORM says otherwise); the figure of each contender is the median of its
// repeats.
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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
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

struct FirstFrame
{
    // -1 when none came within 20 s.
    double ms = -1;
    // The object name of the page shown ("startPage", "homePage"; empty for the bare window).
    QByteArray page;
};

// Milliseconds from QProcess::start to the "first-frame" line, and the page it names.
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
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray seen;
    FirstFrame result;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] {
        seen += process.readAllStandardError();
        const qsizetype at = seen.indexOf("first-frame");
        if (at >= 0 && seen.indexOf('\n', at) >= 0) {
            result.ms = double(clock.nsecsElapsed()) / 1e6;
            result.page = seen.mid(at, seen.indexOf('\n', at) - at).mid(int(sizeof("first-frame"))).trimmed();
            loop.quit();
        }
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
        std::vector<double> times;
        QByteArray page;
    };
    std::vector<Contender> contenders{{"bare Qt window (baseline)", BARE_WINDOW_PATH, work.filePath("bare"), {}},
                                      {"Orvane, no profile", ORVANE_PATH, empty, {}},
                                      {"Orvane, 50 profiles, signed in", ORVANE_PATH, fifty, {}}};
    for (int round = 0; round < repeats; ++round) {
        for (Contender &contender : contenders) {
            const FirstFrame frame = firstFrame(contender.program, contender.dataHome);
            contender.times.push_back(frame.ms);
            contender.page = frame.page;
        }
    }

    std::printf("First frame after process start (%s, median of %d)\n",
                qEnvironmentVariableIsSet("DISPLAY") ? "X display" : "offscreen", repeats);
    const double baseline = median(contenders[0].times);
    for (const Contender &contender : contenders) {
        const double ms = median(contender.times);
        std::printf("  %-32s %8.1f ms   ratio to bare %.2f   %s\n", contender.name, ms,
                    baseline > 0 ? ms / baseline : 0.0, contender.page.constData());
    }
    std::printf("Target: the home shell's first frame (signed in, 50 profiles) at most 1.6 x the bare window.\n");
    return 0;
}
