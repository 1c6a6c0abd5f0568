// The resources page against the real core and a local download server: a file downloaded again (progress in place
// of the chip, the new file on disk and in its line), a failed download shown and the file kept, a changed URL
// stored in the patch alone and used by the core once it loads the next configuration, refused and unchanged URLs,
// and grabs in both themes at 400 and 1,200 pixels.

#include "../core/core_test_support.h"
#include "app/global_state.h"
#include "core/core_controller.h"
#include "core/real_config_builder.h"
#include "lines_fixture.h"
#include "manager/window_feedback.h"
#include "models/kelvo_config.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/resources/geo_data_list_item.h"
#include "screens/resources/resources_view.h"
#include "support/grabs.h"
#include "support/real_core_fixture.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QByteArray maxMindFile = QByteArray("asn-data-") + QByteArray("\xAB\xCD\xEFMaxMind.com", 14) + "-end";

// Serves fixed bodies by path over HTTP/1.1 on 127.0.0.1; any other path answers 404. Counts the requests by path.
class GeoDownloadServer : public QTcpServer
{
public:
    QHash<QString, QByteArray> bodies;
    QHash<QString, int> requests;

    GeoDownloadServer()
    {
        listen(QHostAddress::LocalHost);
        // Each connection's socket is answered on every readyRead and deleted once the client
        // disconnects, so one server handles several downloads within a test.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }

    QString urlOf(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

private:
    void answer(QTcpSocket *socket)
    {
        // Peeks rather than reads, so a request whose header has not fully arrived stays buffered
        // until a later readyRead delivers the blank line that ends it.
        const QByteArray head = socket->peek(8192);
        if (!head.contains("\r\n\r\n"))
            return;
        socket->readAll();
        // The request line looks like "GET /GEOIP.dat HTTP/1.1", so the second space-separated
        // token is the path; value(1) gives an empty path if the line has no space.
        const QString path = QString::fromLatin1(head.split(' ').value(1));
        ++requests[path];
        const auto found = bodies.constFind(path);
        // Paths with no registered body get a 404 with the text "missing"; the failed-download
        // test relies on this by never registering "/GEOSITE.dat".
        const QByteArray body = found != bodies.constEnd() ? *found : QByteArray("missing");
        const QByteArray status = found != bodies.constEnd() ? "200 OK" : "404 Not Found";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + body);
        // Closes after the reply, matching the Connection: close header, so each download uses its
        // own connection.
        socket->disconnectFromHost();
    }
};

} // namespace

class ResourcesViewTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealCoreFixture> m_core;
    CoreController *m_controller = nullptr;
    std::unique_ptr<GeoDownloadServer> m_server;
    std::unique_ptr<ProviderContainer> m_container;
    // Subscriptions held for the whole test and cleared in cleanup before the container they
    // listen to is destroyed.
    std::vector<Subscription> m_watching;
    std::unique_ptr<QWidget> m_window;

    // The configuration the application would build from the patch, loaded by the core.
    void loadConfiguration()
    {
        MakeRealProfileState state;
        // A minimal profile with no proxies and a single rule; the test only needs the patch's
        // settings, such as the geo URLs, to reach the generated config.
        state.rawConfig = Json::parse(R"({"proxies": [], "proxy-groups": [], "rules": ["MATCH,DIRECT"]})");
        state.realPatchConfig = m_container->read(patchKelvoConfigProvider);
        // A fresh free loopback port each time, so a reload during a test, or the next test, does
        // not reuse a port that may still be in use.
        state.realPatchConfig.mixedPort = test_ports::freeLoopbackPort();
        state.profilesPath = m_core->homeFile(QStringLiteral("profiles"));
        const RealProfile real = buildRealProfile(state);
        QVERIFY(
            writeFile(m_core->homeFile(QStringLiteral("config.yaml")), QByteArray::fromStdString(real.config.dump())));
        // The core reads the config.yaml just written; the test expects the outcome's value to be
        // an empty string.
        QCOMPARE(outcomeOf(m_controller->setupConfig(SetupParams{})).value, std::optional<QString>(QString()));
    }

    void setUrl(const QString &key, const QString &url)
    {
        // Round-trips the URL set through JSON so only the one key changes and every other entry
        // keeps its value; the update goes through the provider, as an edit in the view would.
        m_container->notifier(patchKelvoConfigProvider).update([&](const KelvoConfig &patch) {
            Json map = patch.geoXUrl.toJson();
            map[key.toStdString()] = url;
            const GeoXUrl urls = GeoXUrl::fromJson(map);
            return patch.copyWith([&](KelvoConfig &p) { p.geoXUrl = urls; });
        });
    }

    ResourcesView *open(int width = 600)
    {
        // Replacing the window destroys the previous one with its view, so grabs can open a fresh
        // view at each width.
        m_window = std::make_unique<QWidget>();
        m_window->resize(width, 800);
        // The view gets the container for reading and writing the patch, and a callback that hands
        // sync requests to the real core.
        auto *view = new ResourcesView(
            *m_container, [this](UpdateGeoDataParams params) { return m_controller->updateGeoData(std::move(params)); },
            m_window.get());
        view->resize(width, 800);
        m_window->show();
        // Messages and dialogs are then shown inside this window, which is where confirmMessage
        // and editUrl look for them.
        globalState().setFeedbackSurface(new WindowFeedback(m_window.get()));
        return view;
    }

    GeoDataListItem *row(const char *key)
    {
        // Rows are found by object name, for example row("geoip") finds "geoItem_geoip".
        return m_window->findChild<GeoDataListItem *>(QStringLiteral("geoItem_") + QLatin1String(key));
    }

    static QString fileLineOf(GeoDataListItem *item)
    {
        return item->findChild<QLabel *>(QStringLiteral("geoFileLine"))->text();
    }

    void confirmMessage(const QString &expectedPart)
    {
        QLabel *text = nullptr;
        QTRY_VERIFY((text = m_window->findChild<QLabel *>(QStringLiteral("messageText"))));
        // An empty expectedPart is contained in every text, so callers passing QString() only
        // check that a message appeared before it is confirmed.
        QVERIFY2(text->text().contains(expectedPart), qPrintable(text->text()));
        QTest::mouseClick(m_window->findChild<QWidget *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        // Waiting for the label to vanish keeps the next step from finding this dialog's widgets.
        QTRY_VERIFY(!m_window->findChild<QLabel *>(QStringLiteral("messageText")));
    }

    // The previous dialog is gone (its closing animation over).
    void waitForNoDialog()
    {
        QTRY_VERIFY(!m_window->findChild<QPlainTextEdit *>(QStringLiteral("geoUrlField")));
    }

    // Opens the URL dialog of a row, types `url` and submits it.
    void editUrl(GeoDataListItem *item, const QString &url)
    {
        waitForNoDialog();
        // Waits first because a closing dialog's field could otherwise be found and typed into.
        QTest::mouseClick(item->findChild<QWidget *>(QStringLiteral("geoEdit")), Qt::LeftButton);
        QPlainTextEdit *field = nullptr;
        QTRY_VERIFY((field = m_window->findChild<QPlainTextEdit *>(QStringLiteral("geoUrlField"))));
        field->setPlainText(url);
        m_window->findChild<QAbstractButton *>(QStringLiteral("geoUrlSubmit"))->click();
    }

private Q_SLOTS:
    void init()
    {
        m_core = std::make_unique<RealCoreFixture>();
        m_controller = &m_core->core();
        m_server = std::make_unique<GeoDownloadServer>();
        m_container = std::make_unique<ProviderContainer>();
        m_watching.push_back(m_container->listen(patchKelvoConfigProvider, [](const KelvoConfig &) {}));
        // Every item's URL points at the local server before the core starts and before the first
        // configuration is built, so no download in a test leaves the machine.
        for (const GeoItem &item : geoItems())
            setUrl(item.key, m_server->urlOf(QLatin1Char('/') + item.fileName));
        const QString failure = m_core->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        loadConfiguration();
    }

    void cleanup()
    {
        // The global feedback surface is cleared before the window it was created for is
        // destroyed, then the core goes before the container, subscriptions and server.
        globalState().setFeedbackSurface(nullptr);
        m_window.reset();
        m_core.reset();
        m_watching.clear();
        m_container.reset();
        m_server.reset();
    }

    void syncDownloadsTheFileAgainThroughTheCore()
    {
        // 3 MiB, or 3,145,728 bytes, large enough that the file line reported after the download
        // begins with "3".
        const QByteArray fresh(3 * 1024 * 1024, 'g');
        m_server->bodies.insert(QStringLiteral("/GEOIP.dat"), fresh);
        open();
        GeoDataListItem *geoip = row("geoip");
        const QString before = fileLineOf(geoip);
        QVERIFY(!before.isEmpty()); // the file installed at the core's start
        QCOMPARE(geoip->findChild<QLabel *>(QStringLiteral("geoUrlLine"))->text(),
                 m_server->urlOf(QStringLiteral("/GEOIP.dat")));

        QSignalSpy finished(geoip, &GeoDataListItem::updateFinished);
        QTest::mouseClick(geoip->findChild<QWidget *>(QStringLiteral("geoSync")), Qt::LeftButton);
        // The progress circle stands in place of the chip until the core answers.
        QVERIFY(geoip->isUpdating());
        QVERIFY(geoip->findChild<QWidget *>(QStringLiteral("geoSyncing"))->isVisible());
        QVERIFY(!geoip->findChild<QWidget *>(QStringLiteral("geoSync"))->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // The first argument of updateFinished is true on success.
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(geoip->findChild<QWidget *>(QStringLiteral("geoSync"))->isVisible());
        QVERIFY(!geoip->findChild<QWidget *>(QStringLiteral("geoSyncing"))->isVisible());
        QCOMPARE(readFile(m_core->homeFile(QStringLiteral("GEOIP.dat"))), fresh);
        QVERIFY2(fileLineOf(geoip).startsWith(QStringLiteral("3")), qPrintable(fileLineOf(geoip)));
        QVERIFY(fileLineOf(geoip) != before);
    }

    void aFailedDownloadIsShownAndTheFileKept()
    {
        // No body is registered for "/GEOSITE.dat", so the server answers 404 and the download
        // fails.
        open();
        GeoDataListItem *geosite = row("geosite");
        const QByteArray kept = readFile(m_core->homeFile(QStringLiteral("GEOSITE.dat")));
        QSignalSpy finished(geosite, &GeoDataListItem::updateFinished);
        QTest::mouseClick(geosite->findChild<QWidget *>(QStringLiteral("geoSync")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.first().first().toBool(), false);
        // Exactly one request shows the failure came from the server's answer and was not retried.
        QCOMPARE(m_server->requests.value(QStringLiteral("/GEOSITE.dat")), 1);
        confirmMessage(QString());
        QVERIFY(!geosite->isUpdating());
        QVERIFY(geosite->findChild<QWidget *>(QStringLiteral("geoSync"))->isVisible());
        QCOMPARE(readFile(m_core->homeFile(QStringLiteral("GEOSITE.dat"))), kept);
    }

    void aChangedUrlIsStoredAndUsedWithTheNextConfiguration()
    {
        const QString moved = m_server->urlOf(QStringLiteral("/v2/asn.mmdb"));
        m_server->bodies.insert(QStringLiteral("/v2/asn.mmdb"), maxMindFile);
        open();
        const KelvoConfig before = m_container->read(patchKelvoConfigProvider);
        GeoDataListItem *asn = row("asn");
        QSignalSpy edited(asn, &GeoDataListItem::editFinished);
        editUrl(asn, moved);
        QTRY_COMPARE(edited.size(), 1);
        const KelvoConfig after = m_container->read(patchKelvoConfigProvider);
        QCOMPARE(after.geoXUrl.asn, moved);
        // Only the ASN entry changed.
        QCOMPARE(after.geoXUrl.copyWith([&](GeoXUrl &urls) { urls.asn = before.geoXUrl.asn; }), before.geoXUrl);
        QCOMPARE(after.copyWith([&](KelvoConfig &p) { p.geoXUrl = before.geoXUrl; }), before);
        QCOMPARE(asn->findChild<QLabel *>(QStringLiteral("geoUrlLine"))->text(), moved);

        // The core takes the URL with the next configuration the application builds.
        loadConfiguration();
        QSignalSpy finished(asn, &GeoDataListItem::updateFinished);
        QTest::mouseClick(asn->findChild<QWidget *>(QStringLiteral("geoSync")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(m_server->requests.value(QStringLiteral("/v2/asn.mmdb")), 1);
        // The old path is never asked for, so the core used the new URL from the reloaded
        // configuration.
        QCOMPARE(m_server->requests.value(QStringLiteral("/ASN.mmdb")), 0);
        QCOMPARE(readFile(m_core->homeFile(QStringLiteral("ASN.mmdb"))), maxMindFile);
    }

    void refusedAndUnchangedUrlsStoreNothing()
    {
        open();
        GeoDataListItem *mmdb = row("mmdb");
        const KelvoConfig before = m_container->read(patchKelvoConfigProvider);
        QSignalSpy edited(mmdb, &GeoDataListItem::editFinished);

        // A scheme in capitals is not a URL.
        editUrl(mmdb, QStringLiteral("HTTP://127.0.0.1/geoip.metadb"));
        // The refusal shows a message that must be confirmed, and editFinished is still emitted
        // although nothing is stored.
        confirmMessage(QString());
        QTRY_COMPARE(edited.size(), 1);
        QCOMPARE(m_container->read(patchKelvoConfigProvider), before);

        // Submitting the URL as it is closes the dialog and stores nothing.
        editUrl(mmdb, before.geoXUrl.mmdb);
        QTRY_COMPARE(edited.size(), 2);
        QCOMPARE(m_container->read(patchKelvoConfigProvider), before);

        // "重置" gives the default URL back.
        waitForNoDialog();
        QTest::mouseClick(mmdb->findChild<QWidget *>(QStringLiteral("geoEdit")), Qt::LeftButton);
        QAbstractButton *reset = nullptr;
        QTRY_VERIFY((reset = m_window->findChild<QAbstractButton *>(QStringLiteral("geoUrlReset"))));
        reset->click();
        QTRY_COMPARE(edited.size(), 3);
        // Reset stores the URL held by a default-constructed GeoXUrl.
        QCOMPARE(m_container->read(patchKelvoConfigProvider).geoXUrl.mmdb, GeoXUrl{}.mmdb);
    }

    void grabs()
    {
        ORVANE_GRABS_FOLDER(folder, "support-pages");
        QFile::remove(m_core->homeFile(QStringLiteral("ASN.mmdb"))); // a missing file: its line stays empty
        // Two themes at two widths give four images, such as resources_dark_1200.png, in the grabs
        // folder.
        for (const bool dark : {false, true}) {
            useTheme(dark);
            for (const int width : {400, 1200}) {
                ResourcesView *view = open(width);
                // Lets layout and painting settle before the grab.
                QCoreApplication::processEvents();
                view->grab().save(QStringLiteral("%1/resources_%2_%3.png")
                                      .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                      .arg(width));
            }
        }
        // Checks the row of the last window opened, which shows the file removed before the loop.
        QVERIFY(fileLineOf(row("asn")).isEmpty());
        // Restores the light theme so the tests that follow do not run in the dark theme.
        useTheme(false);
    }
};

ORVANE_QTEST_MAIN(tst_resources_view, ResourcesViewTest)
#include "tst_resources_view.moc"
