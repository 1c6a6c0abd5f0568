// The routing rule of the application's own requests, end to end: each kind of host with the proxy on and off,
// for the probe client, the subscription download and the backend client, through the real TamskCore's mixed
// port. The origin (the IP-information fixture's /peer route) names the port of its peer; a peer socket held by
// this process means a direct request, one held by another process (the core) a routed one.

#include "common/outgoing_http_routing.h"
#include "common/outgoing_http_state.h"
#include "config/bff_hosts.h"
#include "core_test_support.h"
#include "fixture_server_process.h"
#include "services/http_exchange.h"
#include "services/profile_download.h"
#include "services/request.h"
#include "support/real_core_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>

#include <unistd.h>

#include <memory>

namespace {

// The inodes of this process's sockets.
QSet<QByteArray> ownSocketInodes()
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[128] = {};
        const QByteArray path = fds.filePath(name).toLocal8Bit();
        const ssize_t size = ::readlink(path.constData(), target, sizeof(target) - 1);
        const QByteArray link(target, size > 0 ? size : 0);
        if (link.startsWith("socket:[")) {
            inodes.insert(link.mid(8, link.size() - 9));
        }
    }
    return inodes;
}

// Whether this process holds the TCP socket whose local port is `port`.
bool ownsLocalPort(quint16 port)
{
    const QSet<QByteArray> own = ownSocketInodes();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Read whole: a file of /proc reports no size, so QFile::atEnd holds from the start.
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 10) {
                continue;
            }
            const QByteArray local = fields.at(1);
            const quint16 localPort = quint16(local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16));
            if (localPort == port && own.contains(fields.at(9))) {
                return true;
            }
        }
    }
    return false;
}

enum class Client
{
    probe,
    subscription,
    backend,
};

// The body of a GET of `url` through `client`; empty when it failed.
QByteArray fetch(Client client, const QUrl &url)
{
    switch (client) {
    case Client::probe: {
        const HttpExchangeResult answer = QCoro::waitFor(request().get(Request::Client::plain, url, {}));
        return answer.failure ? QByteArray() : answer.body;
    }
    case Client::subscription:
        return outcomeOf(profileDownload().getFileResponseForUrl(url.toString())).value.value_or(FileResponse{}).body;
    case Client::backend: {
        HttpExchangeRequest exchange;
        exchange.url = url;
        const HttpExchangeResult answer = QCoro::waitFor(performHttpExchange(bffNetworkAccessManager(), exchange));
        return answer.failure ? QByteArray() : answer.body;
    }
    }
    return {};
}

} // namespace

class OutgoingHttpRoutingTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealCoreFixture> m_core;
    FixtureServerProcess m_origin;
    FixtureServerProcess m_backend;
    quint16 m_mixedPort = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_core = std::make_unique<RealCoreFixture>();
        QVERIFY(m_origin.start(QStringLiteral("fixture-ipinfo"), {}));
        QVERIFY(m_backend.start(QStringLiteral("fixture-ipinfo"),
                                {QStringLiteral("--address"), QStringLiteral("127.0.0.2")}));
        BffHosts::registerHosts({m_backend.baseUrl()});

        m_mixedPort = test_ports::freeLoopbackPort();
        const QString failure = m_core->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(writeFile(m_core->homeFile("config.yaml"), "mixed-port: " + QByteArray::number(m_mixedPort) +
                                                               "\nmode: rule\nrules:\n  - MATCH,DIRECT\n"));
        QCOMPARE(outcomeOf(m_core->core().setupConfig(SetupParams{})).value, std::optional<QString>(QString()));
        QCOMPARE(outcomeOf(m_core->core().startListener()).value, std::optional<bool>(true));
        outgoingHttpState().setMixedPort(m_mixedPort);
    }

    void cleanupTestCase()
    {
        outgoingHttpState().setProxyRunning(false);
        m_core.reset();
    }

    void routesEachHostKind_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("proxyRunning");
        QTest::addColumn<bool>("routed");

        QTest::newRow("127.0.0.1, proxy running") << "127.0.0.1" << true << false;
        QTest::newRow("127.0.0.1, proxy stopped") << "127.0.0.1" << false << false;
        QTest::newRow("backend host, proxy running") << "127.0.0.2" << true << false;
        QTest::newRow("backend host, proxy stopped") << "127.0.0.2" << false << false;
        QTest::newRow("other host, proxy running") << "localhost" << true << true;
        QTest::newRow("other host, proxy stopped") << "localhost" << false << false;
    }

    void routesEachHostKind()
    {
        QFETCH(QString, host);
        QFETCH(bool, proxyRunning);
        QFETCH(bool, routed);
        outgoingHttpState().setProxyRunning(proxyRunning);
        QUrl url(host == QLatin1String("127.0.0.2") ? m_backend.baseUrl() : m_origin.baseUrl());
        url.setHost(host);
        url.setPath(QStringLiteral("/peer"));

        for (const Client client : {Client::probe, Client::subscription, Client::backend}) {
            const QByteArray body = fetch(client, url);
            QVERIFY2(!body.isEmpty(), qPrintable(QStringLiteral("client %1 got no answer").arg(int(client))));
            const quint16 peerPort = quint16(Json::parse(body.toStdString()).at("port").get<int>());
            QVERIFY2(ownsLocalPort(peerPort) != routed,
                     qPrintable(QStringLiteral("client %1: peer port %2").arg(int(client)).arg(peerPort)));
        }
    }

    // Any access manager, also one the application does not set up itself, follows the rule for other hosts.
    void theApplicationFactoryFollowsTheRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("proxyRunning");
        QTest::addColumn<bool>("routed");

        QTest::newRow("public host, running") << "https://ipinfo.io/json" << true << true;
        QTest::newRow("public host, stopped") << "https://ipinfo.io/json" << false << false;
        QTest::newRow("plain http, running") << "http://ip-api.com/json" << true << true;
        QTest::newRow("backend host, running") << "http://127.0.0.2/v3/client/me" << true << false;
    }

    void theApplicationFactoryFollowsTheRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, proxyRunning);
        QFETCH(bool, routed);
        OutgoingHttpRouting::install();
        outgoingHttpState().setProxyRunning(proxyRunning);
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url)));
        QCOMPARE(proxies.size(), 1);
        if (routed) {
            QCOMPARE(proxies.first().type(), QNetworkProxy::HttpProxy);
            QCOMPARE(proxies.first().hostName(), QStringLiteral("127.0.0.1"));
            QCOMPARE(proxies.first().port(), m_mixedPort);
        } else {
            QCOMPARE(proxies.first().type(), QNetworkProxy::NoProxy);
        }
    }

    // Only HTTP requests follow the rule: a listener handed an HTTP proxy could not listen at all, and plain
    // sockets of the application never go through the proxy.
    void socketsAndListenersStayDirect()
    {
        OutgoingHttpRouting::install();
        outgoingHttpState().setProxyRunning(true);
        const QNetworkProxyQuery listener(quint16(7890), QString(), QNetworkProxyQuery::TcpServer);
        const QNetworkProxyQuery socket(QStringLiteral("example.com"), 443, QString(), QNetworkProxyQuery::TcpSocket);
        for (const QNetworkProxyQuery &query : {listener, socket}) {
            const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
            QCOMPARE(proxies.size(), 1);
            QCOMPARE(proxies.first().type(), QNetworkProxy::NoProxy);
        }
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_outgoing_http_routing, OutgoingHttpRoutingTest)
#include "tst_outgoing_http_routing.moc"
