// Applying a profile of 5,000 lines, 200 groups and 20,000 rules to the real TamskCore: the whole set-up (the core
// parses the profile, the real configuration is built on a worker, written as YAML and loaded by the core) against
// the core loading the same profile file directly. Prints the medians of several rounds, the ratio, and the share
// of the whole taken by the build step (and by the YAML step). Beside the whole set-up, the CPU time it took in
// both processes (this one's threads and the core's), which the machine's other work changes far less.
//
//   build/bin/orvane_bench_profile_apply [rounds]      (default 5; TamskCore beside it)

#include "../support/process_cpu.h"
#include "app/profile_setup.h"
#include "common/app_path.h"
#include "common/file_ext.h"
#include "core/core_service.h"
#include "core/core_test_support.h"
#include "core/real_config_builder.h"
#include "core/worker_tasks.h"
#include "support/large_profile.h"
#include "support/task_outcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

constexpr qint64 profileId = 1;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Round
{
    double direct = 0;
    double whole = 0;
    double wholeCpu = 0;
    double getConfig = 0;
    double build = 0;
    double yaml = 0;
    double writeAndLoad = 0;
};

template <typename T>
T must(TaskOutcome<T> outcome, const char *step)
{
    if (!outcome.ok()) {
        std::fprintf(stderr, "%s failed: %s\n", step, qPrintable(outcome.errorText()));
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

void mustLoad(TaskOutcome<QString> reply, const char *step)
{
    const QString text = must(std::move(reply), step);
    if (!text.isEmpty()) {
        std::fprintf(stderr, "%s: the core refused the configuration: %s\n", step, qPrintable(text));
        std::exit(1);
    }
}

Round measureRound(CoreController &core, pid_t corePid, const QByteArray &profile)
{
    Round round;
    const SetupParams params{.testUrl = QStringLiteral("http://127.0.0.1:9/generate_204")};

    // The core gives a load's heap back once loads have paused for a second; a user's loads are further apart
    // than that, so each measured load starts, as theirs do, from a heap handed back.
    const auto pauseAsBetweenLoads = [] { QThread::msleep(1500); };

    // The core loading the profile file as it is.
    FileExt::safeWriteAsBytes(appPath().configFilePath(), profile);
    pauseAsBetweenLoads();
    QElapsedTimer timer;
    timer.start();
    mustLoad(outcomeOf(core.setupConfig(params)), "direct load");
    round.direct = msSince(timer);

    // The application's whole set-up.
    SetupConfigInputs inputs;
    inputs.build.setupState.profileId = profileId;
    inputs.build.setupState.addedRules = {Rule{.id = 1, .value = QStringLiteral("DOMAIN,added.example,MATCH")}};
    inputs.build.defaultUA = QStringLiteral("Orvane bench");
    inputs.setupParams = [params] { return params; };
    pauseAsBetweenLoads();
    const double cpuBefore = processCpuMs(::getpid()) + processCpuMs(corePid);
    timer.restart();
    must(outcomeOf(ProfileSetup::runSetupConfig(core, inputs)), "set-up");
    round.whole = msSince(timer);
    round.wholeCpu = processCpuMs(::getpid()) + processCpuMs(corePid) - cpuBefore;

    // The same steps one by one, for their shares.
    timer.restart();
    Json parsed = must(outcomeOf(core.getConfig(profileId)), "getConfig");
    round.getConfig = msSince(timer);
    MakeRealProfileState state{.profilesPath = appPath().profilesPath(),
                               .profileId = profileId,
                               .rawConfig = std::move(parsed),
                               .addedRules = inputs.build.setupState.addedRules,
                               .defaultUA = inputs.build.defaultUA};
    timer.restart();
    const Json config = must(outcomeOf(makeRealProfileTask(std::move(state))), "build");
    round.build = msSince(timer);
    timer.restart();
    const QString text = must(outcomeOf(encodeYamlTask(config)), "YAML");
    round.yaml = msSince(timer);
    timer.restart();
    FileExt::safeWriteAsString(appPath().configFilePath(), text);
    mustLoad(outcomeOf(core.setupConfig(params)), "load of the built configuration");
    round.writeAndLoad = msSince(timer);
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTemporaryDir home;
    appPath().setHomeDirOverride(home.path());
    appPath().setExecutableDirOverride(QCoreApplication::applicationDirPath());

    CoreServiceOptions options;
    options.helper = std::make_shared<AbsentHelper>();
    CoreService service(std::move(options));
    CoreController core(service, [](int) {});
    must(outcomeOf(core.preload()), "core start");
    if (!must(outcomeOf(core.init(1)), "core init")) {
        std::fprintf(stderr, "the core did not take its home directory\n");
        return 1;
    }

    const std::optional<pid_t> corePid = childNamed("TamskCore");
    if (!corePid) {
        std::fprintf(stderr, "no TamskCore child process found\n");
        return 1;
    }
    const QByteArray profile = largeProfileYaml(5000, 200, 20000);
    FileExt::safeWriteAsBytes(appPath().getProfilePath(profileId), profile);
    std::printf("profile: 5000 lines, 200 groups, 20000 rules, %.1f MB of YAML; %d rounds, medians\n",
                double(profile.size()) / 1e6, rounds);

    measureRound(core, *corePid, profile); // warms the caches and the core's allocator
    QList<double> direct, whole, wholeCpu, getConfig, build, yaml, writeAndLoad;
    for (int i = 0; i < rounds; ++i) {
        const Round round = measureRound(core, *corePid, profile);
        direct.append(round.direct);
        whole.append(round.whole);
        wholeCpu.append(round.wholeCpu);
        getConfig.append(round.getConfig);
        build.append(round.build);
        yaml.append(round.yaml);
        writeAndLoad.append(round.writeAndLoad);
    }
    const double steps = median(getConfig) + median(build) + median(yaml) + median(writeAndLoad);
    std::printf("core loading the profile directly: %8.1f ms\n", median(direct));
    std::printf("whole set-up (parse, build, YAML, load): %8.1f ms, %.1f ms of CPU in both processes  (target under "
                "400 ms)\n",
                median(whole), median(wholeCpu));
    std::printf("ratio whole / direct: %.2f\n", median(whole) / median(direct));
    std::printf("steps: getConfig %.1f ms, build %.1f ms, YAML %.1f ms, write and load %.1f ms\n", median(getConfig),
                median(build), median(yaml), median(writeAndLoad));
    std::printf("build step share of the whole: %.1f %%  (target under 25 %%); YAML share: %.1f %%\n",
                100.0 * median(build) / steps, 100.0 * median(yaml) / steps);

    outcomeOf(core.shutdown(true));
    appPath().setHomeDirOverride(QString());
    return 0;
}
