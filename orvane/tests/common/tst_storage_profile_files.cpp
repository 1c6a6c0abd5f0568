/*
 * Tests subscription download and profile saving against a local HTTP fixture, a stub validator
 * and a temporary folder made new for each test. init points the app's home and TMPDIR into a
 * fresh TempFolder, starts a new HttpFixture, installs a StubValidator with a 300 ms limit and
 * resets the download settings. cleanup uninstalls the validator and clears the overrides before
 * it destroys the server and the folder. Log output is captured in m_log, so tests can check that
 * messages leave out tokens and credentials. Update tests check that a rejection, a full disk, an
 * empty body, a failed download or an oversized answer leaves the old profile file in place and no
 * scratch file behind.
 */
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/file_error.h"
#include "common/file_ext.h"
#include "l10n/app_localizations.h"
#include "models/profile_error.h"
#include "models/profile_validator.h"
#include "services/http_exchange.h"
#include "services/profile_download.h"
#include "services/profile_files.h"
#include "services/user_facing_error.h"
#include "support/full_folder.h"
#include "support/refusing_port.h"
#include "support/task_outcome.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"
#include "tst_storage_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;
using storage_test::HttpFixture;

namespace {
// A minimal YAML mapping, served by default and expected byte for byte on disk after a successful
// save.
const QByteArray validYaml = "mixed-port: 7890\nproxies: []\n";

// The core's side of a save, played by the test: it records what it was asked and answers at once, or when the test
// completes `answerWhen`.
class StubValidator : public ProfileValidator
{
public:
    // Records the path, content and permissions on entry, while the scratch file still exists,
    // then waits on answerWhen if it is set and returns the verdict.
    QCoro::Task<std::optional<QString>> validateConfig(QString path) override
    {
        seenPath = path;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            seenContent = file.readAll();
        seenPermissions = QFileInfo(path).permissions();
        // When a test sets a completer, the answer is held back until the test completes it, which
        // can be after the validator time-out.
        if (answerWhen) {
            const Completer<bool> answer = *answerWhen;
            co_await answer.future();
        }
        co_return verdict;
    }

    // The default, an engaged empty string, lets saves pass in these tests; a non-empty text is
    // surfaced as the ProfileError message, as rejectedUpdateLeavesOldFileAndNoScratch checks.
    std::optional<QString> verdict = QString();
    std::optional<Completer<bool>> answerWhen;
    QString seenPath;
    QByteArray seenContent;
    QFile::Permissions seenPermissions;
};

// Rethrows a captured exception and returns it if it has type Error; a different std::exception or
// a null pointer stops the run through qFatal.
template <typename Error>
Error errorAs(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Error &expected) {
        return expected;
    } catch (const std::exception &other) {
        qFatal("unexpected error: %s", other.what());
    }
    qFatal("no error");
}

// The fixed id 4242 makes profileFile() and the literal path "home/profiles/4242.yaml" name the
// same file.
Profile subscription(const QString &url, const QString &label = QString())
{
    Profile profile;
    profile.id = 4242;
    profile.url = url;
    profile.label = label;
    profile.autoUpdateDuration = 24h;
    return profile;
}

// A 200 answer whose fourth field is false; the stalled route sets that field to true.
HttpFixture::Response yamlAnswer(QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = validYaml)
{
    return {200, std::move(headers), std::move(body), false};
}
} // namespace

class StorageProfileFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void downloadReturnsStatusHeadersAndBody();
    void downloadFollowsRedirects_data();
    void downloadFollowsRedirects();
    void downloadStatusErrors_data();
    void downloadStatusErrors();
    void downloadConnectionRefused();
    void downloadStalledServerTimesOut();
    void downloadOnlyWebAddresses_data();
    void downloadOnlyWebAddresses();

    void updateLabel_data();
    void updateLabel();
    void updateQuota();
    void updateKeepsOtherFieldsAndStampsTheSave();
    void rejectedUpdateLeavesOldFileAndNoScratch();
    void updateOnAFullDiskKeepsTheOldFileAndSaysWhy();
    void emptyBodyIsRejected();
    void lateCoreAcceptsOnlyAMapping_data();
    void lateCoreAcceptsOnlyAMapping();
    void failedDownloadChangesNothing();
    void anAnswerPastTheBoundChangesNothing_data();
    void anAnswerPastTheBoundChangesNothing();
    void uncheckedSaveAndFile();
    void checkAndUpdateAndCopy();

private:
    QString profileFile() const
    {
        return appPath().getProfilePath(4242);
    }

    // Hidden files are listed too, so any leftover scratch file in the test's own temporary
    // directory fails the checks that expect an empty list.
    QStringList scratchFiles() const
    {
        return QDir(m_folder->filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden);
    }

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<HttpFixture> m_server;
    // Shared so that the same object can be handed to installProfileValidator while the test reads
    // what it recorded.
    std::shared_ptr<StubValidator> m_validator;
    QStringList m_log;
};

void StorageProfileFilesTest::initTestCase()
{
    // Only the payload is kept, so assertions can search the logged text directly.
    commonPrint().setSink([this](LogLevel, const QString &payload, const QString &) { m_log.append(payload); });
    commonPrint().setAttached(true);
}

void StorageProfileFilesTest::init()
{
    m_folder = std::make_unique<TempFolder>();
    // The tmp folder is created before TMPDIR points at it, so scratch files have somewhere to go.
    QVERIFY(QDir().mkpath(m_folder->filePath(QStringLiteral("tmp"))));
    // Scratch files go to the temporary directory: this test's own, to see what is left behind.
    qputenv("TMPDIR", m_folder->filePath(QStringLiteral("tmp")).toLocal8Bit());
    appPath().setHomeDirOverride(m_folder->filePath(QStringLiteral("home")));
    m_server = std::make_unique<HttpFixture>();
    m_validator = std::make_shared<StubValidator>();
    // Validator answers are waited for at most 300 ms, which lateCoreAcceptsOnlyAMapping relies
    // on.
    installProfileValidator(m_validator, 300ms);
    profileDownload().setUserAgent({});
    profileDownload().setTransferTimeout(3s);
    // The bound is restored each time because anAnswerPastTheBoundChangesNothing lowers it.
    profileDownload().setBodyBound(profileBodyBound);
    m_log.clear();
}

void StorageProfileFilesTest::cleanup()
{
    // The validator is uninstalled and the overrides cleared before the server and folder they
    // refer to are destroyed.
    installProfileValidator(nullptr);
    appPath().setHomeDirOverride({});
    qunsetenv("TMPDIR");
    m_server.reset();
    m_folder.reset();
}

void StorageProfileFilesTest::downloadReturnsStatusHeadersAndBody()
{
    m_server->route(QStringLiteral("/sub?token=abc"),
                    yamlAnswer({{"Subscription-Userinfo", "upload=1"}, {"X-Two", "a"}, {"X-Two", "b"}}, "body bytes"));
    profileDownload().setUserAgent([] { return QStringLiteral("Orvane/v9.9 test Platform/windows"); });
    const FileResponse response =
        resultOf(profileDownload().getFileResponseForUrl(m_server->url(QStringLiteral("/sub?token=abc"))));
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body, QByteArray("body bytes"));
    QCOMPARE(response.header("subscription-userinfo"), std::optional<QString>(QStringLiteral("upload=1")));
    QCOMPARE(response.header("x-two"), std::optional<QString>(QStringLiteral("a, b")));
    QCOMPARE(response.header("content-disposition"), std::optional<QString>());
    QCOMPARE(m_server->lastRequestHeaders().value("user-agent"), QByteArray("Orvane/v9.9 test Platform/windows"));

    // With the user-agent supplier cleared, the request carries
    // ProfileDownload::defaultUserAgent().
    profileDownload().setUserAgent({});
    resultOf(profileDownload().getFileResponseForUrl(m_server->url(QStringLiteral("/sub?token=abc"))));
    QCOMPARE(m_server->lastRequestHeaders().value("user-agent"), ProfileDownload::defaultUserAgent().toUtf8());
}

void StorageProfileFilesTest::downloadFollowsRedirects_data()
{
    QTest::addColumn<int>("redirects");
    QTest::newRow("one") << 1;
    QTest::newRow("ten") << 10;
    QTest::newRow("eleven") << 11;
}

// Up to ten redirects lead to the profile; one more ends with the network message.
void StorageProfileFilesTest::downloadFollowsRedirects()
{
    QFETCH(int, redirects);
    // Builds a chain in which /hop0 redirects to /hop1 and so on; after N redirects /hopN serves
    // the body.
    for (int hop = 0; hop < redirects; ++hop) {
        const QByteArray next = m_server->url(QStringLiteral("/hop%1").arg(hop + 1)).toUtf8();
        m_server->route(QStringLiteral("/hop%1").arg(hop), {302, {{"Location", next}}, {}});
    }
    m_server->route(QStringLiteral("/hop%1").arg(redirects), yamlAnswer({}, "moved"));
    const TaskOutcome<FileResponse> download =
        outcomeOf(profileDownload().getFileResponseForUrl(m_server->url(QStringLiteral("/hop0"))));
    // With 11 hops the download stops, and the last logged line ends with the address of hop
    // maxHttpRedirects.
    if (redirects <= maxHttpRedirects) {
        QVERIFY(download.value);
        QCOMPARE(download.value->body, QByteArray("moved"));
        return;
    }
    const auto error = errorAs<DownloadError>(download.error);
    QCOMPARE(error.message(), appLocalizations().networkException());
    QVERIFY2(m_log.last().endsWith(QStringLiteral("/hop%1").arg(maxHttpRedirects)), qPrintable(m_log.last()));
}

void StorageProfileFilesTest::downloadStatusErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("not found") << 404;
    QTest::newRow("forbidden") << 403;
    QTest::newRow("server error") << 500;
    // A 302 without a Location header is treated as a bad response, like the error statuses.
    QTest::newRow("redirect without target") << 302;
}

void StorageProfileFilesTest::downloadStatusErrors()
{
    QFETCH(int, status);
    // The token in the query lets the test check that the logged error leaves it out.
    m_server->route(QStringLiteral("/sub?token=secret-token"), {status, {}, "nope"});
    const auto error = errorAs<DownloadError>(
        outcomeOf(profileDownload().getFileResponseForUrl(m_server->url(QStringLiteral("/sub?token=secret-token"))))
            .error);
    QCOMPARE(error.kind(), DownloadError::Kind::badResponse);
    QCOMPARE(error.message(), appLocalizations().networkException());
    // Each failed download writes exactly one log line.
    QCOMPARE(m_log.size(), 1);
    QVERIFY(m_log.first().contains(QStringLiteral("getFileResponseForUrl error ")));
    QVERIFY2(!m_log.first().contains(QStringLiteral("secret-token")), qPrintable(m_log.first()));
}

void StorageProfileFilesTest::downloadConnectionRefused()
{
    const RefusingPort refusing;
    QVERIFY(refusing.port() != 0);
    // The address carries both credentials and a token; neither may appear in the error message or
    // in any log line.
    const QString url = QStringLiteral("http://user:pw@127.0.0.1:%1/sub?token=secret-token").arg(refusing.port());
    const auto error = errorAs<DownloadError>(outcomeOf(profileDownload().getFileResponseForUrl(url)).error);
    QCOMPARE(error.kind(), DownloadError::Kind::connectionError);
    QVERIFY(!error.message().isEmpty());
    for (const QString &text : QStringList{error.message(), m_log.join(QLatin1Char('\n'))})
        QVERIFY2(!text.contains(QStringLiteral("secret-token")) && !text.contains(QStringLiteral("pw@")),
                 qPrintable(text));
}

void StorageProfileFilesTest::downloadStalledServerTimesOut()
{
    // The fourth field set to true makes the route stall, so the 300 ms transfer time-out ends the
    // download.
    m_server->route(QStringLiteral("/slow"), {200, {}, {}, true});
    profileDownload().setTransferTimeout(300ms);
    const auto error = errorAs<DownloadError>(
        outcomeOf(profileDownload().getFileResponseForUrl(m_server->url(QStringLiteral("/slow")))).error);
    QCOMPARE(error.kind(), DownloadError::Kind::timeout);
}

void StorageProfileFilesTest::downloadOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("url");
    // Addresses that are not web addresses are refused with the unknown kind and the
    // unknown-network message.
    QTest::newRow("local file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("resource") << QStringLiteral("qrc:/l10n/en.json");
    QTest::newRow("data") << QStringLiteral("data:text/plain,mixed-port: 1");
    QTest::newRow("no address") << QStringLiteral("not an address");
}

void StorageProfileFilesTest::downloadOnlyWebAddresses()
{
    QFETCH(QString, url);
    const auto error = errorAs<DownloadError>(outcomeOf(profileDownload().getFileResponseForUrl(url)).error);
    QCOMPARE(error.kind(), DownloadError::Kind::unknown);
    QCOMPARE(error.message(), appLocalizations().unknownNetworkError());
}

void StorageProfileFilesTest::updateLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("disposition"); // empty: no header
    QTest::addColumn<QString>("expected");
    QTest::newRow("offered file name") << QString() << QByteArray("attachment; filename=\"my sub.yaml\"")
                                       << QStringLiteral("my sub.yaml");
    QTest::newRow("encoded file name wins")
        << QString() << QByteArray("attachment; filename=\"x.yaml\"; filename*=UTF-8''%E6%9C%BA%E5%9C%BA.yaml")
        << QStringLiteral("机场.yaml");
    // Without a header the label falls back to the id as text, "4242".
    QTest::newRow("no header: the id") << QString() << QByteArray() << QStringLiteral("4242");
    QTest::newRow("blank file name: the id")
        << QStringLiteral("  ") << QByteArray("attachment; filename=\"  \"") << QStringLiteral("4242");
    // A label the profile already has is trimmed and wins over the offered file name.
    QTest::newRow("own label kept, trimmed")
        << QStringLiteral("  Mine ") << QByteArray("attachment; filename=\"x.yaml\"") << QStringLiteral("Mine");
    // The escaped quote inside the quoted file name is unescaped, and YAML characters in it are
    // kept as they are.
    QTest::newRow("file name with YAML syntax")
        << QString() << QByteArray("attachment; filename=\"a: b\\\" #c\"") << QStringLiteral("a: b\" #c");
}

void StorageProfileFilesTest::updateLabel()
{
    QFETCH(QString, label);
    QFETCH(QByteArray, disposition);
    QFETCH(QString, expected);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!disposition.isEmpty())
        headers.append({"Content-Disposition", disposition});
    m_server->route(QStringLiteral("/sub"), yamlAnswer(headers));
    const Profile updated =
        resultOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/sub")), label)));
    QCOMPARE(updated.label, expected);
}

void StorageProfileFilesTest::updateQuota()
{
    m_server->route(QStringLiteral("/with"),
                    yamlAnswer({{"subscription-userinfo", "upload=1; download=2; total=3; expire=4"}}));
    m_server->route(QStringLiteral("/without"), yamlAnswer());
    // The quota header is parsed into the profile; without it the result is an engaged zero
    // SubscriptionInfo, not an empty optional.
    QCOMPARE(resultOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/with"))))).subscriptionInfo,
             std::optional<SubscriptionInfo>(SubscriptionInfo{1, 2, 3, 4}));
    QCOMPARE(
        resultOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/without"))))).subscriptionInfo,
        std::optional<SubscriptionInfo>(SubscriptionInfo{}));
}

void StorageProfileFilesTest::updateKeepsOtherFieldsAndStampsTheSave()
{
    m_server->route(QStringLiteral("/sub"), yamlAnswer());
    const Profile before =
        subscription(m_server->url(QStringLiteral("/sub")), QStringLiteral("Home")).copyWith([](Profile &p) {
            p.currentGroupName = QStringLiteral("GLOBAL");
            p.selectedMap = {{QStringLiteral("GLOBAL"), QStringLiteral("HK")}};
            p.order = 3;
        });
    const QDateTime start = QDateTime::currentDateTime();
    const Profile after = resultOf(ProfileExtension::update(before));
    // The save stamp must be no earlier than one second before the call.
    QVERIFY(after.lastUpdateDate && *after.lastUpdateDate >= start.addMSecs(-1000));
    // Apart from the stamp and the quota, the updated profile equals the one passed in.
    QCOMPARE(after.copyWith([](Profile &p) {
        p.lastUpdateDate.reset();
        p.subscriptionInfo.reset();
    }),
             before);
    QCOMPARE(QFile(profileFile()).exists(), true);
    QFile file(profileFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), validYaml);
    // The core was asked about an exclusive, user-only scratch file holding exactly the download.
    QCOMPARE(m_validator->seenContent, validYaml);
    QCOMPARE(m_validator->seenPermissions &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    // The scratch file's name starts with "temp", and after the save none remains.
    QVERIFY(QFileInfo(m_validator->seenPath).fileName().startsWith(QStringLiteral("temp")));
    QCOMPARE(scratchFiles(), QStringList());
}

void StorageProfileFilesTest::rejectedUpdateLeavesOldFileAndNoScratch()
{
    m_folder->write(QStringLiteral("home/profiles/4242.yaml"), "old: working\n");
    m_server->route(QStringLiteral("/sub"), yamlAnswer({}, "proxies: [broken\n"));
    // A non-empty verdict rejects the download, and its text becomes the error message.
    m_validator->verdict = QStringLiteral("yaml: line 1: did not find expected ',' or ']'");
    const auto error = errorAs<ProfileError>(
        outcomeOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/sub"))))).error);
    QCOMPARE(error.message(), QStringLiteral("yaml: line 1: did not find expected ',' or ']'"));
    QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), QByteArray("old: working\n"));
    QVERIFY(!m_validator->seenPath.isEmpty());
    // The scratch file the validator saw is deleted after the rejection.
    QVERIFY(!QFileInfo::exists(m_validator->seenPath));
    QCOMPARE(scratchFiles(), QStringList());
}

void StorageProfileFilesTest::updateOnAFullDiskKeepsTheOldFileAndSaysWhy()
{
    FullFolder full;
    // The test is skipped where no small filesystem can be mounted, reporting the reason.
    if (!full.isMounted())
        QSKIP(qPrintable(QStringLiteral("no small filesystem: ") + full.whyNotMounted()));
    appPath().setHomeDirOverride(full.filePath(QStringLiteral("home")));
    FileExt::safeWriteAsBytes(profileFile(), "old: working\n");
    m_server->route(QStringLiteral("/sub"), yamlAnswer());
    // The disk is filled only after the old file is written, so only the new save can fail.
    full.fill();

    const std::exception_ptr error =
        outcomeOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/sub"))))).error;
    QVERIFY(errorAs<FileError>(error).diskFull());
    QCOMPARE(userFacingErrorMessage(error), appLocalizations().diskFullTip());
    QFile kept(profileFile());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old: working\n"));
    // Only 4242.yaml is left in the profiles folder, with no partial file beside it.
    QCOMPARE(QDir(QFileInfo(profileFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("4242.yaml")});
    QCOMPARE(scratchFiles(), QStringList());
}

void StorageProfileFilesTest::emptyBodyIsRejected()
{
    m_folder->write(QStringLiteral("home/profiles/4242.yaml"), "old: working\n");
    // An empty body and a whitespace-only body are both refused as empty, by update and by
    // saveFileUnchecked alike.
    for (const QByteArray &body : {QByteArray(), QByteArray(" \n\t\n")}) {
        m_server->route(QStringLiteral("/sub"), yamlAnswer({}, body));
        const auto error = errorAs<ProfileError>(
            outcomeOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/sub"))))).error);
        QCOMPARE(error.message(), appLocalizations().emptyTip(appLocalizations().profile()));
        QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), QByteArray("old: working\n"));
        QVERIFY_THROWS_EXCEPTION(ProfileError, resultOf(ProfileExtension::saveFileUnchecked(subscription({}), body)));
    }
    QCOMPARE(scratchFiles(), QStringList());
}

void StorageProfileFilesTest::lateCoreAcceptsOnlyAMapping_data()
{
    QTest::addColumn<bool>("validatorInstalled");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("saved");
    // When the validator answers late or is absent, a body is saved only if it is a YAML mapping;
    // an HTML page, a list, broken YAML and plain text are refused.
    QTest::newRow("late answer, mapping") << true << validYaml << true;
    QTest::newRow("late answer, HTML page") << true << QByteArray("<html><body>login</body></html>") << false;
    QTest::newRow("late answer, list") << true << QByteArray("- a\n- b\n") << false;
    QTest::newRow("late answer, broken YAML") << true << QByteArray("a: [b\n") << false;
    QTest::newRow("no core, mapping") << false << validYaml << true;
    QTest::newRow("no core, plain text") << false << QByteArray("just some text") << false;
}

void StorageProfileFilesTest::lateCoreAcceptsOnlyAMapping()
{
    QFETCH(bool, validatorInstalled);
    QFETCH(QByteArray, body);
    QFETCH(bool, saved);
    m_folder->write(QStringLiteral("home/profiles/4242.yaml"), "old: working\n");
    // The core would reject it, but answers only after the time-out.
    m_validator->verdict = QStringLiteral("rejected too late");
    Completer<bool> lateAnswer;
    m_validator->answerWhen = lateAnswer;
    if (!validatorInstalled)
        installProfileValidator(nullptr, 300ms);

    const std::exception_ptr error = outcomeOf(ProfileExtension::saveFile(subscription({}), body)).error;
    QCOMPARE(!error, saved);
    // A refusal must be a ProfileError; errorAs stops the run otherwise.
    if (error)
        errorAs<ProfileError>(error);
    QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), saved ? body : QByteArray("old: working\n"));
    QCOMPARE(scratchFiles(), QStringList());
    // The late answer changes nothing either.
    lateAnswer.complete(true);
    QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), saved ? body : QByteArray("old: working\n"));
}

void StorageProfileFilesTest::failedDownloadChangesNothing()
{
    m_folder->write(QStringLiteral("home/profiles/4242.yaml"), "old: working\n");
    m_server->route(QStringLiteral("/sub"), {500, {}, "mixed-port: 1\n"});
    const auto error = errorAs<DownloadError>(
        outcomeOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/sub"))))).error);
    QCOMPARE(error.kind(), DownloadError::Kind::badResponse);
    QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), QByteArray("old: working\n"));
    // The validator is never asked when the download itself fails.
    QVERIFY(m_validator->seenPath.isEmpty());
}

void StorageProfileFilesTest::anAnswerPastTheBoundChangesNothing_data()
{
    QTest::addColumn<qint64>("overBound");
    QTest::addColumn<bool>("announced");
    // An overBound of 0 means the body is exactly at the bound and is accepted; the announced
    // column controls whether the length is sent up front.
    QTest::newRow("at the bound") << qint64(0) << true;
    QTest::newRow("longer, announced") << qint64(1) << true;
    QTest::newRow("longer, without a length") << qint64(1) << false;
    QTest::newRow("far longer, without a length") << qint64(4 * 1024 * 1024) << false;
}

// A subscription answer longer than the bound is refused as it arrives, with a text that says so; the profile on
// disk stays as it was.
void StorageProfileFilesTest::anAnswerPastTheBoundChangesNothing()
{
    QFETCH(qint64, overBound);
    QFETCH(bool, announced);
    // 64 × 1024 = 65536 bytes, which the message shows as "64KB".
    constexpr qint64 bound = 64 * 1024;
    profileDownload().setBodyBound(bound);
    m_folder->write(QStringLiteral("home/profiles/4242.yaml"), "old: working\n");
    QByteArray body = "mixed-port: 7890\n#";
    // The body starts with valid YAML and an 18-byte prefix ending in "#", then is padded with 'x'
    // to bound + overBound bytes; for overBound 1 that is 65519 x's, making 65537 bytes in all.
    body.append(QByteArray(bound + overBound - body.size(), 'x'));
    HttpFixture::Response answer{200, {}, body};
    answer.announceLength = announced;
    m_server->route(QStringLiteral("/sub"), answer);

    const TaskOutcome<FileResponse> download =
        outcomeOf(profileDownload().getFileResponseForUrl(m_server->url(QStringLiteral("/sub"))));
    if (overBound == 0) {
        QVERIFY(download.value);
        QCOMPARE(download.value->body.size(), bound);
        return;
    }
    const auto error = errorAs<DownloadError>(download.error);
    QCOMPARE(error.kind(), DownloadError::Kind::badResponse);
    QCOMPARE(error.message(), appLocalizations().profileTooLargeTip(QStringLiteral("64KB")));
    // The update path reports the same message as the bare download.
    const auto update = errorAs<DownloadError>(
        outcomeOf(ProfileExtension::update(subscription(m_server->url(QStringLiteral("/sub"))))).error);
    QCOMPARE(update.message(), error.message());
    QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), QByteArray("old: working\n"));
    QVERIFY(m_validator->seenPath.isEmpty());
}

void StorageProfileFilesTest::uncheckedSaveAndFile()
{
    const Profile missing = subscription({});
    // Passing false only returns the path; the default call creates an empty file there.
    QCOMPARE(ProfileExtension::file(missing, false), profileFile());
    QVERIFY(!QFileInfo::exists(profileFile()));
    QCOMPARE(ProfileExtension::file(missing), profileFile());
    QCOMPARE(QFileInfo(profileFile()).size(), 0);

    // A rejecting verdict shows that an unchecked save never consults the validator.
    m_validator->verdict = QStringLiteral("never asked");
    const Profile saved = resultOf(ProfileExtension::saveFileUnchecked(missing, "anything: goes\n"));
    QVERIFY(saved.lastUpdateDate);
    QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), QByteArray("anything: goes\n"));
    QVERIFY(m_validator->seenPath.isEmpty());
    QCOMPARE(ProfileExtension::updatingKey(missing), QStringLiteral("profile_4242"));
}

void StorageProfileFilesTest::checkAndUpdateAndCopy()
{
    m_server->route(QStringLiteral("/sub"), yamlAnswer());
    const QString url = m_server->url(QStringLiteral("/sub"));

    // A profile without a URL yields no result.
    QVERIFY(!resultOf(ProfileExtension::checkAndUpdateAndCopy(subscription({}))));
    m_folder->write(QStringLiteral("home/profiles/4242.yaml"), "present: true\n");
    // An existing profile file means nothing is downloaded, as the request count of zero shows.
    QVERIFY(!resultOf(ProfileExtension::checkAndUpdateAndCopy(subscription(url))));
    QCOMPARE(m_server->requestCount(), 0);

    QFile::remove(profileFile());
    // With the file gone and a URL set, one request downloads the profile and writes it to disk.
    const std::optional<Profile> updated = resultOf(ProfileExtension::checkAndUpdateAndCopy(subscription(url)));
    QVERIFY(updated && updated->lastUpdateDate);
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(m_folder->read(QStringLiteral("home/profiles/4242.yaml")), validYaml);
}

ORVANE_QTEST_GUILESS_MAIN(tst_storage_profile_files, StorageProfileFilesTest)
#include "tst_storage_profile_files.moc"
