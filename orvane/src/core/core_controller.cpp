/*
 * Wraps each core operation as one checked request through the handler, choosing the reply kind
 * and shaping the reply into a typed value. Parameters are encoded as JSON text (records, plain
 * strings or hand-built objects) before they are sent. The three invoke helpers differ in how they
 * read the reply: invokeBool reads a boolean, invokeText a text, and invokeChange turns a core
 * error reply into its message so that it cannot pass as success. Fire-and-forget operations issue
 * the request without awaiting it, and getProxiesGroups hands the fetched proxies to an installed
 * builder.
 */
#include "core/core_controller.h"

#include "common/app_path.h"
#include "common/json_decode.h"
#include "core/core_errors.h"
#include "core/core_service.h"
#include "core/geo_data_install.h"

using namespace std::chrono_literals;

// Request data is always built into a named local before the co_await that sends it: GCC 12 destroys a temporary
// argument of a coroutine call inside co_await twice, or never.

namespace {

// The reply wait is 6 s, one second beyond the 5 s test limit sent to the core, so a core that
// answers at its own deadline is still heard.
constexpr auto delayRequestTimeout = std::chrono::milliseconds(6s);
constexpr qint64 delayTestTimeoutMs = 5000;

// Parameter records travel as the JSON text of their object.
template <typename Record>
Json recordText(const Record &record)
{
    // A record becomes a JSON string holding its object's dump, not a nested object: {"a":1}
    // travels as the text "{\"a\":1}".
    return record.toJson().dump();
}

Json plainText(const QString &text)
{
    return text.toStdString();
}

QString textOf(const std::optional<Json> &data)
{
    // No reply data gives the empty text.
    return data ? rec::fromJson<QString>(*data) : QString();
}

} // namespace

CoreController::CoreController(CoreHandlerInterface &handler, FatalExit onGeoInstallFailure)
    : m_handler(handler), m_onGeoInstallFailure(std::move(onGeoInstallFailure))
{
}

QCoro::Task<bool> CoreController::invokeBool(ActionMethod method, Json data)
{
    const CoreReply reply = co_await m_handler.invokeChecked(method, std::move(data), ReplyKind::boolean);
    // False both when no data came and when the core replied false.
    co_return reply.data &&reply.data->get<bool>();
}

QCoro::Task<QString> CoreController::invokeText(ActionMethod method, Json data)
{
    const CoreReply reply = co_await m_handler.invokeChecked(method, std::move(data), ReplyKind::text);
    co_return textOf(reply.data);
}

QCoro::Task<QString> CoreController::invokeChange(ActionMethod method, Json data)
{
    const CoreReply reply = co_await m_handler.invokeChecked(method, std::move(data), ReplyKind::text);
    if (reply.coreError) {
        // An error reply must not read as the empty text of success.
        const QString message = *reply.coreError;
        // A core error with an empty text still yields a non-empty message built from the method's
        // wire name.
        co_return message.isEmpty() ? QStringLiteral("Core error: %1 failed without a message").arg(enumWire(method))
                                    : message;
    }
    co_return textOf(reply.data);
}

bool CoreController::initGeo()
{
    QString home;
    // A throwing home-directory lookup and a failed install both go to the failure callback with
    // code 0; false is returned only if that callback returns.
    try {
        home = appPath().homeDirPath();
    } catch (const std::exception &) {
        m_onGeoInstallFailure(0);
        return false;
    }
    if (!installGeoData(home)) {
        m_onGeoInstallFailure(0);
        return false;
    }
    return true;
}

QCoro::Task<bool> CoreController::init(qint64 version)
{
    // initKelvo is not sent unless the geo-data install succeeded.
    if (!initGeo())
        co_return false;
    const InitParams params{.homeDir = appPath().homeDirPath(), .version = version};
    Json data = recordText(params);
    co_return co_await invokeBool(ActionMethod::initKelvo, std::move(data));
}

QCoro::Task<bool> CoreController::isInit()
{
    // Returns the helper's task as is, without an extra coroutine frame.
    return invokeBool(ActionMethod::getIsInit);
}

QCoro::Task<bool> CoreController::requestGc()
{
    return invokeBool(ActionMethod::forceGc);
}

QCoro::Task<QString> CoreController::validateConfig(QString path)
{
    Json data = plainText(path);
    co_return co_await invokeChange(ActionMethod::validateConfig, std::move(data));
}

QCoro::Task<QString> CoreController::updateConfig(UpdateParams params, QString controllerSecret)
{
    Json object = params.toJson();
    // Only a non-empty token is added under "secret"; otherwise the object goes as toJson built
    // it.
    if (!controllerSecret.isEmpty())
        object["secret"] = controllerSecret.toStdString();
    // The object is dumped to text, the same form recordText gives.
    Json data = object.dump();
    co_return co_await invokeChange(ActionMethod::updateConfig, std::move(data));
}

QCoro::Task<Json> CoreController::getConfig(qint64 profileId)
{
    // The core is sent the profile's file path, not its id.
    const QString path = appPath().getProfilePath(profileId);
    Json data = plainText(path);
    // ReplyKind::any lets the checks below tell an error, a missing reply and a non-object apart.
    CoreReply reply = co_await m_handler.invokeChecked(ActionMethod::getConfig, std::move(data), ReplyKind::any);
    if (reply.coreError)
        throw CoreOperationError(*reply.coreError);
    if (!reply.data)
        throw CoreOperationError(
            QStringLiteral("core getConfig failed: no response from native core (invoke returned null)"));
    if (!reply.data->is_object())
        throw CoreOperationError(QStringLiteral("core getConfig failed: the reply is not a JSON object"));
    // Taken rather than copied: a large profile's document is tens of thousands of values.
    Json config = std::move(*reply.data);
    // The "rule" entry is copied out, erased and written back under "rules"; without one, "rules"
    // becomes null.
    const auto rule = config.find("rule");
    Json rules = rule != config.end() ? *rule : Json(nullptr);
    config.erase("rule");
    config["rules"] = std::move(rules);
    co_return config;
}

QCoro::Task<ProxiesData> CoreController::getProxies()
{
    // Named even when empty, as the note at the top of the file requires.
    Json none;
    const CoreReply reply =
        co_await m_handler.invokeChecked(ActionMethod::getProxies, std::move(none), ReplyKind::object);
    // No data gives a default ProxiesData rather than an error.
    if (!reply.data)
        co_return ProxiesData{};
    co_return ProxiesData::fromJson(*reply.data);
}

QCoro::Task<QList<Group>> CoreController::getProxiesGroups(QString defaultTestUrl, DelayMap delayMap,
                                                           QMap<QString, QString> selectedMap, ProxiesSortType sortType)
{
    // Without a builder the call throws CoreOperationError.
    if (!m_groupsBuilder)
        throw CoreOperationError(QStringLiteral("no groups builder installed"));
    // The builder is copied before the first co_await, so replacing it through setGroupsBuilder
    // while the proxies are fetched does not affect this call.
    const GroupsBuilder builder = m_groupsBuilder;
    ProxiesData proxies = co_await getProxies();
    ComputeGroupsState state{.proxiesData = std::move(proxies),
                             .sortType = sortType,
                             .delayMap = std::move(delayMap),
                             .selectedMap = std::move(selectedMap),
                             .defaultTestUrl = std::move(defaultTestUrl)};
    QCoro::Task<QList<Group>> groups = builder(std::move(state));
    // The builder's task is awaited here, so its result, or its exception, reaches the caller.
    co_return co_await std::move(groups);
}

QCoro::Task<QString> CoreController::changeProxy(ChangeProxyParams params)
{
    Json data = recordText(params);
    co_return co_await invokeChange(ActionMethod::changeProxy, std::move(data));
}

QCoro::Task<Traffic> CoreController::traffic(ActionMethod method, bool onlyStatisticsProxy)
{
    // The flag is sent as a bare JSON boolean.
    Json data = onlyStatisticsProxy;
    const QString text = co_await invokeText(method, std::move(data));
    // An empty reply counts as zero traffic both ways.
    if (text.isEmpty())
        co_return Traffic{.up = 0, .down = 0};
    const Json json = co_await commonToJSON(text);
    co_return Traffic::fromJson(json);
}

QCoro::Task<Traffic> CoreController::getTraffic(bool onlyStatisticsProxy)
{
    return traffic(ActionMethod::getTraffic, onlyStatisticsProxy);
}

QCoro::Task<Traffic> CoreController::getTotalTraffic(bool onlyStatisticsProxy)
{
    return traffic(ActionMethod::getTotalTraffic, onlyStatisticsProxy);
}

void CoreController::resetTraffic()
{
    // The reply is never awaited or read.
    m_handler.invokeChecked(ActionMethod::resetTraffic, nullptr, ReplyKind::any);
}

QCoro::Task<Delay> CoreController::getDelay(QString testUrl, QString proxyName)
{
    Json params = Json::object();
    params["proxy-name"] = proxyName.toStdString();
    params["timeout"] = delayTestTimeoutMs;
    params["test-url"] = testUrl.toStdString();
    Json data = params.dump();
    const CoreReply reply = co_await m_handler.invokeChecked(ActionMethod::asyncTestDelay, std::move(data),
                                                             ReplyKind::text, delayRequestTimeout);
    QString text = textOf(reply.data);
    // Without a reply, a Delay with value -1 is built and goes through the same decode as a real
    // reply.
    if (text.isEmpty())
        text = QString::fromStdString(Delay{.name = proxyName, .url = testUrl, .value = -1}.toJson().dump());
    const Json json = co_await commonToJSON(text);
    co_return Delay::fromJson(json);
}

void CoreController::closeConnections()
{
    m_handler.invokeChecked(ActionMethod::closeConnections, nullptr, ReplyKind::any);
}

void CoreController::resetConnections()
{
    m_handler.invokeChecked(ActionMethod::resetConnections, nullptr, ReplyKind::any);
}

QCoro::Task<QList<ExternalProvider>> CoreController::getExternalProviders()
{
    Json none;
    const QString text = co_await invokeText(ActionMethod::getExternalProviders, std::move(none));
    // An empty reply is an empty list, not a decode failure.
    if (text.isEmpty())
        co_return QList<ExternalProvider>{};
    const Json json = co_await commonToJSON(text);
    co_return rec::fromJson<QList<ExternalProvider>>(json);
}

QCoro::Task<std::optional<ExternalProvider>> CoreController::getExternalProvider(QString name)
{
    Json data = plainText(name);
    const QString text = co_await invokeText(ActionMethod::getExternalProvider, std::move(data));
    // An empty reply means no such provider.
    if (text.isEmpty())
        co_return std::nullopt;
    const Json json = co_await commonToJSON(text);
    co_return ExternalProvider::fromJson(json);
}

QCoro::Task<QString> CoreController::updateGeoData(UpdateGeoDataParams params)
{
    Json data = recordText(params);
    co_return co_await invokeChange(ActionMethod::updateGeoData, std::move(data));
}

void CoreController::startLog()
{
    m_handler.invokeChecked(ActionMethod::startLog, nullptr, ReplyKind::any);
}

void CoreController::stopLog()
{
    m_handler.invokeChecked(ActionMethod::stopLog, nullptr, ReplyKind::any);
}

QCoro::Task<bool> CoreController::startListener()
{
    return invokeBool(ActionMethod::startListener);
}

QCoro::Task<bool> CoreController::stopListener()
{
    return invokeBool(ActionMethod::stopListener);
}

QCoro::Task<qint64> CoreController::getMemory()
{
    Json none;
    const QString text = co_await invokeText(ActionMethod::getMemory, std::move(none));
    if (text.isEmpty())
        co_return 0;
    bool ok = false;
    const qint64 bytes = text.toLongLong(&ok);
    // A reply that is not a whole decimal number, e.g. "12.5" or "12MB", throws instead of reading
    // as 0.
    if (!ok)
        throw CoreOperationError(QStringLiteral("getMemory: the reply is not a decimal number: ") + text);
    co_return bytes;
}

QCoro::Task<bool> CoreController::crash()
{
    return invokeBool(ActionMethod::crash);
}

QCoro::Task<QString> CoreController::setupConfig(SetupParams params, std::function<void()> onStarted)
{
    // Started before the callback runs: the request is written before anything the callback sends.
    QCoro::Task<QString> request = invokeChange(ActionMethod::setupConfig, recordText(params));
    if (onStarted)
        onStarted();
    co_return co_await std::move(request);
}

QCoro::Task<QString> CoreController::deleteFile(QString path)
{
    Json data = plainText(path);
    co_return co_await invokeChange(ActionMethod::deleteFile, std::move(data));
}

QCoro::Task<QString> CoreController::preload()
{
    return m_handler.preload();
}

bool CoreController::isCompleted() const
{
    // Completed means the handler's link is connected.
    return m_handler.isConnected();
}

QCoro::Task<void> CoreController::shutdown(bool wait)
{
    co_await m_handler.shutdown(wait);
}

QCoro::Task<void> CoreController::destroy()
{
    co_await m_handler.destroy();
}

void CoreController::setGroupsBuilder(GroupsBuilder builder)
{
    m_groupsBuilder = std::move(builder);
}

CoreController &coreController()
{
    // Allocated and never deleted, so the object is not destroyed during static destruction at
    // exit.
    static CoreController *instance = new CoreController(coreService());
    return *instance;
}
