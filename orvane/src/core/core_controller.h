#pragma once

#include "core/core_handler_interface.h"
#include "core/fatal_exit.h"
#include "enum/enum.h"
#include "models/core_params.h"
#include "models/core_replies.h"
#include "models/delay_state.h"
#include "models/group.h"
#include "models/traffic.h"
#include "models/worker_inputs.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// The typed operations on the proxy core: one request each, its reply turned into a typed value. Failures yield
// an empty value (false, the empty text, none, an empty record) and leave a log line; getConfig and replies that
// do not decode fail instead. For the operations that change something in the core, the empty text means success
// and any other text is the core's message, also when the core reported it as an error reply.
// Above CoreService (the link itself); the controller's CoreControllerExt and ProxiesControllerExt call these.
class CoreController
{
public:
    // Builds the sorted group list from the core's proxies (a background worker task of the application).
    using GroupsBuilder = std::function<QCoro::Task<QList<Group>>(ComputeGroupsState)>;

    explicit CoreController(CoreHandlerInterface &handler, FatalExit onGeoInstallFailure = exitProcessAtOnce);

    // initKelvo, after the geo-data files have been installed; true when the core took its home directory.
    QCoro::Task<bool> init(qint64 version);
    QCoro::Task<bool> isInit();
    QCoro::Task<bool> requestGc();
    QCoro::Task<QString> validateConfig(QString path);
    // The live settings; a non-empty `controllerSecret` goes with them as the external controller's token.
    QCoro::Task<QString> updateConfig(UpdateParams params, QString controllerSecret = {});
    // The configuration of the profile as the core parsed it, its rules under "rules". Throws CoreOperationError
    // with the core's message, or with "core getConfig failed: no response from native core (invoke returned
    // null)".
    QCoro::Task<Json> getConfig(qint64 profileId);
    QCoro::Task<ProxiesData> getProxies();
    // The core's proxies as the sorted group list, through the installed groups builder (none installed: empty).
    QCoro::Task<QList<Group>> getProxiesGroups(QString defaultTestUrl, DelayMap delayMap,
                                               QMap<QString, QString> selectedMap, ProxiesSortType sortType);
    QCoro::Task<QString> changeProxy(ChangeProxyParams params);
    QCoro::Task<Traffic> getTraffic(bool onlyStatisticsProxy);
    QCoro::Task<Traffic> getTotalTraffic(bool onlyStatisticsProxy);
    void resetTraffic();
    // The delay of one proxy, tested for at most 5 s by the core; value -1 when no reply came within 6 s.
    QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName);
    void closeConnections();
    void resetConnections();
    QCoro::Task<QList<ExternalProvider>> getExternalProviders();
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(QString name);
    QCoro::Task<QString> updateGeoData(UpdateGeoDataParams params);
    void startLog();
    void stopLog();
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    // Bytes in use by the core; 0 without a reply.
    QCoro::Task<qint64> getMemory();
    QCoro::Task<bool> crash();
    // Empty when loaded, "not initialized" before init, else the core's message. `onStarted` runs as soon as the
    // request is on its way, before the reply; requests it makes go out after this one.
    QCoro::Task<QString> setupConfig(SetupParams params, std::function<void()> onStarted = {});
    QCoro::Task<QString> deleteFile(QString path);

    // Copies the missing geo-data files from the assets into the core's home directory; when that fails the
    // process ends with code 0 (false comes back only where a test keeps the process alive).
    bool initGeo();
    // Starts the core and waits for its connection; yields the empty text. Start failures propagate.
    QCoro::Task<QString> preload();
    bool isCompleted() const;
    QCoro::Task<void> shutdown(bool wait);
    QCoro::Task<void> destroy();

    void setGroupsBuilder(GroupsBuilder builder);

private:
    QCoro::Task<bool> invokeBool(ActionMethod method, Json data = nullptr);
    QCoro::Task<QString> invokeText(ActionMethod method, Json data);
    // A text whose non-empty value reports a failure: an error reply reaches the caller as its text.
    QCoro::Task<QString> invokeChange(ActionMethod method, Json data);
    QCoro::Task<Traffic> traffic(ActionMethod method, bool onlyStatisticsProxy);

    CoreHandlerInterface &m_handler;
    FatalExit m_onGeoInstallFailure;
    GroupsBuilder m_groupsBuilder;
};

// The application's core operations, over coreService(); created on first use and kept until exit.
CoreController &coreController();
