// The external controller's token: created once and kept in the protected store, written beside the controller's
// address into the configuration the real TamskCore loads (a user-only file, and nowhere else), and asked for by
// the core, also when the live settings open the controller; a profile's own token wins.

#include "app/profile_apply.h"
#include "app/profile_setup.h"
#include "common/common_print.h"
#include "common/preferences.h"
#include "common/secret_store_memory.h"
#include "core/controller_secret.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/real_core_fixture.h"
#include "support/slow_secret_store.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "test_ports/free_loopback_port.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

// Two callers asking at once, as the set-up and the settings screen may.
QCoro::Task<QStringList> askedTwiceAtOnce(ControllerSecret &secret)
{
    // Both calls are made before either result is awaited, so the two requests overlap instead of
    // running one after the other; awaiting them in order then collects both answers.
    QCoro::Task<QString> first = secret.applicationSecret();
    QCoro::Task<QString> second = secret.applicationSecret();
    const QString a = co_await std::move(first);
    const QString b = co_await std::move(second);
    co_return QStringList{a, b};
}

bool isToken(const QString &text)
{
    // Static, so the pattern is built once; the anchors make it accept exactly 64 lower-case
    // hexadecimal characters, so an upper-case digit or a 63-character text fails.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

// The status of GET /version on the external controller at `port`, with `token` as the bearer token unless empty;
// 0 when nothing answers.
int versionStatus(quint16 port, const QString &token = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // A controller that does not accept within 10 seconds gives 0, the same as one that never
    // answers.
    if (!socket.waitForConnected(10000))
        return 0;
    // "Connection: close" makes the server close after its reply, which ends the read loop below;
    // the extra CRLF added on write ends the header block.
    QByteArray request = "GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    socket.write(request + "\r\n");
    QByteArray reply;
    // Reads until the peer closes or 15 seconds pass with nothing new; the last readAll picks up
    // bytes that arrived together with the close.
    while (socket.waitForReadyRead(15000))
        reply += socket.readAll();
    reply += socket.readAll();
    // The status is the three characters after "HTTP/1.1 ": "HTTP/1.1 401 Unauthorized" gives
    // mid(9, 3) = "401", so 401. An empty or unexpected reply gives 0.
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

// The line of "config.yaml" that gives the controller `token`.
QByteArray secretLine(const QString &token)
{
    // The quoted form with its newline, so a test can look for the exact line and not just the
    // token somewhere in the file.
    return "secret: \"" + token.toUtf8() + "\"\n";
}

bool othersMayRead(const QString &path)
{
    // Any group or other bit counts: a file with owner read and write plus ReadGroup and ReadOther
    // gives true, while one with owner read and write alone gives false.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    return (QFileInfo(path).permissions() & others) != 0;
}

} // namespace

// Each test function gets a fresh core from init and cleanup, while the secret store and the log
// capture installed in initTestCase last for the whole run.
class ControllerSecretTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealCoreFixture> m_core;
    // Holds preference files for tests that must not share the application's preferences path.
    QTemporaryDir m_scratch;
    // Every payload printed through commonPrint, so a test can check that a token never reaches
    // the log; tests clear it before the step they check.
    QStringList m_logged;

    SetupConfigInputs inputsFor(std::optional<qint64> profileId, ExternalControllerStatus controller)
    {
        SetupConfigInputs inputs;
        // An empty profile id sets up from the settings alone, as one row of the closed-controller
        // test does.
        inputs.build.setupState.profileId = profileId;
        // A fresh loopback port on each call, so successive set-ups do not contend for one mixed
        // port.
        inputs.build.patch.mixedPort = test_ports::freeLoopbackPort();
        inputs.build.patch.externalController = controller;
        inputs.build.defaultUA = QStringLiteral("Orvane/v0 test");
        inputs.setupParams = [] { return SetupParams{.testUrl = "http://127.0.0.1:9/generate_204"}; };
        return inputs;
    }

    // The application opens the controller on its fixed address; the tests move it to a free port, keeping the
    // token the core holds. The core's text, empty on success.
    QString moveController(quint16 port)
    {
        // Port 0 sends an empty address, which each test sends last to take the controller off the
        // free port it was given.
        Json data = Json{{"external-controller", port ? "127.0.0.1:" + std::to_string(port) : ""}}.dump();
        const auto reply =
            outcomeOf(m_core->service().invokeChecked(ActionMethod::updateConfig, std::move(data), ReplyKind::text));
        // With a reply, the core's own error text, or empty; without one, the call's error text.
        return reply.value ? reply.value->coreError.value_or(QString()) : reply.errorText();
    }

    QString setUp(const SetupConfigInputs &inputs)
    {
        const auto done = outcomeOf(ProfileSetup::runSetupConfig(m_core->core(), inputs));
        // A failure with no error text still reads "failed", so a comparison with an empty string
        // cannot pass by accident.
        return done.value ? QString() : done.errorText().isEmpty() ? QStringLiteral("failed") : done.errorText();
    }

    QString currentToken()
    {
        // Empty when the outcome holds no value, which isToken rejects.
        return outcomeOf(controllerSecret().current()).value.value_or(QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        installSecretStore(std::make_shared<MemorySecretStore>());
        commonPrint().setSink([this](LogLevel, const QString &payload, const QString &) { m_logged << payload; });
        commonPrint().setAttached(true);
    }

    void init()
    {
        m_core = std::make_unique<RealCoreFixture>();
        const QString failure = m_core->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Profile 1 is written before every test because inputsFor(1, ...) sets up from it.
        QVERIFY(writeFile(appPath().getProfilePath(1), smallProfile));
    }

    void cleanup()
    {
        m_core.reset();
    }

    void theTokenIsCreatedOnceAndOutlivesARestart()
    {
        // A private store: the restart below shares it, while the other user gets one of its own.
        const auto store = std::make_shared<MemorySecretStore>();
        const QString file = appPath().sharedPreferencesPath();
        Preferences preferences(file, store);
        ControllerSecret first(&preferences);
        const QString token = outcomeOf(first.applicationSecret()).value.value_or(QString());
        QVERIFY2(isToken(token), qPrintable(token));
        QCOMPARE(outcomeOf(first.current()).value, token);
        QCOMPARE(outcomeOf(store->read(ControllerSecret::storeKey)).value, std::optional<QString>(token));
        // The token lives in the protected store, never in the preferences file.
        QVERIFY(!readFile(file).contains(token.toUtf8()));

        // A new Preferences and ControllerSecret over the same file and store stand for a restart
        // and must return the stored token instead of making a new one.
        Preferences afterRestartPreferences(file, store);
        ControllerSecret afterRestart(&afterRestartPreferences);
        QCOMPARE(outcomeOf(afterRestart.applicationSecret()).value, token);
        // A different store holds no token, so a new one is made that differs from the first.
        Preferences otherUserPreferences(m_scratch.filePath("other.json"), std::make_shared<MemorySecretStore>());
        ControllerSecret otherUser(&otherUserPreferences);
        QVERIFY(outcomeOf(otherUser.applicationSecret()).value != token);

        // Clearing all data takes it along.
        QVERIFY(outcomeOf(afterRestartPreferences.clearPreferences()).value);
        QVERIFY(!store->contains(ControllerSecret::storeKey));
    }

    void callersAskingAtOnceGetTheOneStoredToken()
    {
        // A store built with a 50 ms delay keeps the first request pending while the second
        // arrives; both must get one token, and that token is what the store holds.
        const auto store = std::make_shared<SlowSecretStore>(std::chrono::milliseconds(50));
        Preferences preferences(m_scratch.filePath("slow.json"), store);
        ControllerSecret secret(&preferences);
        const QStringList tokens = outcomeOf(askedTwiceAtOnce(secret)).value.value_or(QStringList());
        QCOMPARE(tokens.size(), 2);
        QVERIFY(isToken(tokens[0]));
        QCOMPARE(tokens[1], tokens[0]);
        QCOMPARE(outcomeOf(store->read(ControllerSecret::storeKey)).value, std::optional<QString>(tokens[0]));
    }

    void withoutTheProtectedStoreATokenServesThisRun()
    {
        const auto store = std::make_shared<MemorySecretStore>();
        // With the store unavailable, a token is still made, the same object returns it again, and
        // the log reports that it cannot be stored without printing the token.
        store->unavailable = true;
        Preferences preferences(m_scratch.filePath("locked.json"), store);
        ControllerSecret secret(&preferences);
        m_logged.clear();
        const QString token = outcomeOf(secret.applicationSecret()).value.value_or(QString());
        QVERIFY(isToken(token));
        QCOMPARE(outcomeOf(secret.applicationSecret()).value, token);
        QVERIFY2(m_logged.join('\n').contains("cannot be stored"), qPrintable(m_logged.join('\n')));
        QVERIFY(!m_logged.join('\n').contains(token));
    }

    void theOwnTokenOfAConfiguration_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("own");
        QTest::newRow("text") << R"({"secret":"mine"})"
                              << "mine";
        // A number is turned into its text; the empty, null, absent and map rows all give an empty
        // own token.
        QTest::newRow("number") << R"({"secret":123456})"
                                << "123456";
        QTest::newRow("empty") << R"({"secret":""})"
                               << "";
        QTest::newRow("null") << R"({"secret":null})"
                              << "";
        QTest::newRow("absent") << R"({"mode":"rule"})"
                                << "";
        QTest::newRow("a map") << R"({"secret":{"a":1}})"
                               << "";
    }

    void theOwnTokenOfAConfiguration()
    {
        QFETCH(QString, config);
        QFETCH(QString, own);
        QCOMPARE(ControllerSecret::ownSecretOf(Json::parse(config.toStdString())), own);
    }

    void theCoreLoadsTheTokenAndAsksForIt()
    {
        // A file an older version left readable by others becomes the user's alone before the token goes in.
        QVERIFY(writeFile(appPath().configFilePath(), "mode: rule\n"));
        // Owner read and write plus group and other read, so the later othersMayRead check proves
        // the set-up narrowed the file to the user alone.
        QVERIFY(QFile::setPermissions(appPath().configFilePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        m_logged.clear();
        const QString failure = setUp(inputsFor(1, ExternalControllerStatus::open));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString token = currentToken();
        QVERIFY2(isToken(token), qPrintable(token));
        QCOMPARE(outcomeOf(secretStore()->read(ControllerSecret::storeKey)).value, std::optional<QString>(token));

        const QByteArray written = readFile(appPath().configFilePath());
        // The token line must come directly after the controller's address line.
        QVERIFY2(written.contains("external-controller: \"127.0.0.1:9090\"\n" + secretLine(token)),
                 written.left(600).constData());
        QVERIFY(!othersMayRead(appPath().configFilePath()));
        QVERIFY(!readFile(appPath().getProfilePath(1)).contains(token.toUtf8()));
        QVERIFY(!m_logged.join('\n').contains(token));

        const quint16 port = test_ports::freeLoopbackPort();
        QCOMPARE(moveController(port), QString());
        // With no token, or a wrong one, the core answers 401; only the stored token gets 200.
        QCOMPARE(versionStatus(port), 401);
        QCOMPARE(versionStatus(port, QStringLiteral("wrong")), 401);
        QCOMPARE(versionStatus(port, token), 200);

        // The next set-up, as after a restart of the core, gives it the same token.
        QCOMPARE(setUp(inputsFor(1, ExternalControllerStatus::open)), QString());
        QVERIFY(readFile(appPath().configFilePath()).contains(secretLine(token)));
        QCOMPARE(moveController(0), QString());
    }

    void openingTheControllerLiveHandsTheCoreTheToken()
    {
        // Set up with the controller closed, so it opens only through the live push below.
        QCOMPARE(setUp(inputsFor(1, ExternalControllerStatus::close)), QString());
        ProviderContainer container;
        // Held for the rest of the test, so the patch provider has a listener while it is updated
        // and pushed.
        const Subscription keepPatch = container.listen(patchKelvoConfigProvider, [](const KelvoConfig &) {});
        container.notifier(patchKelvoConfigProvider).update([](const KelvoConfig &patch) {
            return patch.copyWith([](KelvoConfig &p) {
                p.externalController = ExternalControllerStatus::open;
                p.mixedPort = 0;
            });
        });
        // Another program may hold the fixed address: the core then reports it and still keeps the token.
        const auto pushed = outcomeOf(pushLiveSettings(container, m_core->core(), false, LivePushHooks{}));
        // Passes when the push succeeds or when its error names the fixed port 9090 that another
        // program holds.
        QVERIFY2(pushed.value || pushed.errorText().contains("9090"), qPrintable(pushed.errorText()));
        const quint16 port = test_ports::freeLoopbackPort();
        QCOMPARE(moveController(port), QString());
        QCOMPARE(versionStatus(port), 401);
        // The token the secret reports authorizes, so the core was given the application's token
        // by the live push.
        QCOMPARE(versionStatus(port, currentToken()), 200);
        QCOMPARE(moveController(0), QString());
    }

    void aProfilesOwnTokenWins()
    {
        // Profile 2 carries its own token ahead of the small profile's content.
        QVERIFY(writeFile(appPath().getProfilePath(2), "secret: chosen-by-me\n" + smallProfile));
        QCOMPARE(setUp(inputsFor(2, ExternalControllerStatus::open)), QString());
        const QByteArray written = readFile(appPath().configFilePath());
        QVERIFY2(written.contains(secretLine("chosen-by-me")), written.left(600).constData());
        // Exactly one "secret:" line: the application's token is not written beside the profile's
        // own.
        QCOMPARE(written.count("secret:"), 1);
        QCOMPARE(currentToken(), QStringLiteral("chosen-by-me"));
        const quint16 port = test_ports::freeLoopbackPort();
        QCOMPARE(moveController(port), QString());
        QCOMPARE(versionStatus(port, QStringLiteral("chosen-by-me")), 200);
        QCOMPARE(moveController(0), QString());

        // A profile without one: the application's token again.
        QCOMPARE(setUp(inputsFor(1, ExternalControllerStatus::open)), QString());
        // Going back to a profile without a token brings back a 64-character application token.
        QVERIFY(isToken(currentToken()));
    }

    void aClosedControllerGetsNoToken_data()
    {
        QTest::addColumn<bool>("withProfile");
        QTest::newRow("profile") << true;
        QTest::newRow("settings alone") << false;
    }

    void aClosedControllerGetsNoToken()
    {
        QFETCH(bool, withProfile);
        // The "settings alone" row sets up with no profile id.
        const auto profile = withProfile ? std::optional<qint64>(1) : std::nullopt;
        QCOMPARE(setUp(inputsFor(profile, ExternalControllerStatus::close)), QString());
        // While closed, the file holds no "secret" text at all.
        QVERIFY(!readFile(appPath().configFilePath()).contains("secret"));
        QCOMPARE(setUp(inputsFor(profile, ExternalControllerStatus::open)), QString());
        // Once opened, the written line carries the same token the secret reports.
        QVERIFY(readFile(appPath().configFilePath()).contains(secretLine(currentToken())));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_controller_secret, ControllerSecretTest)
#include "tst_controller_secret.moc"
