// Two starts of the application on an X server of the test's own: the second hands its link to the first over
// the per-user channel and ends with code 0, the first shows its window and handles the link; a lock left by a
// killed instance does not block the next start; nobody else gets through, in either direction.
#include "desktop/single_instance.h"
#include "desktop/xvfb_display.h"
#include "l10n/app_localizations.h"
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void theSecondStartHandsItsLinkToTheFirstAndExitsZero();
    void aStartWithoutLinkStillReachesTheFirst();
    void aHandedOverFileLinkIsRefusedAndAWebLinkAsksFirst();
    void aLinkTooLongToHandOverIsRefusedInTheRunningWindow();
    void aLockLeftByAKilledInstanceDoesNotBlock();
    void anotherUserCannotHandOver();
    void aPeerThatSendsTooMuchIsDropped();
    void theChannelLiesInADirectoryOfTheUsersAlone_data();
    void theChannelLiesInADirectoryOfTheUsersAlone();
    void aListenerOfAnotherUserGetsNothing();
    void aStartThatCannotHandOverSaysWhyOnStandardError_data();
    void aStartThatCannotHandOverSaysWhyOnStandardError();
    void linkFromArguments_data();
    void linkFromArguments();

private:
    std::unique_ptr<QProcess> start(const QStringList &arguments = {}, const std::optional<QString> &channelName = {});
    QString lockFile() const
    {
        return dir->filePath(QStringLiteral("Tamsk.lock"));
    }
    QString channel() const
    {
        return dir->filePath(QStringLiteral("instance.sock"));
    }
    // Starts a later instance and returns its output once it ended (its standard error to `errors` when given);
    // the output says so unless it ended with 0.
    QByteArray runSecond(const QStringList &arguments, QByteArray *errors = nullptr,
                         const std::optional<QString> &channelName = {});
    // The next line the running instance prints.
    static QByteArray nextLine(QProcess &process);

    std::unique_ptr<QTemporaryDir> dir;
};

void SingleInstanceTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void SingleInstanceTest::cleanup()
{
    dir.reset();
}

std::unique_ptr<QProcess> SingleInstanceTest::start(const QStringList &arguments,
                                                    const std::optional<QString> &channelName)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/desktop_start_probe"));
    process->setArguments(QStringList{lockFile(), channelName.value_or(channel())} + arguments);
    // The URL-scheme registration goes to directories of the test's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->filePath(QStringLiteral("config")));
    process->setProcessEnvironment(environment);
    process->start();
    return process;
}

QByteArray SingleInstanceTest::runSecond(const QStringList &arguments, QByteArray *errors,
                                         const std::optional<QString> &channelName)
{
    const auto second = start(arguments, channelName);
    if (!second->waitForFinished(10'000))
        return "timed out";
    if (errors)
        *errors = second->readAllStandardError();
    if (second->exitStatus() != QProcess::NormalExit || second->exitCode() != 0)
        return "exit code " + QByteArray::number(second->exitCode());
    return second->readAllStandardOutput();
}

void SingleInstanceTest::theSecondStartHandsItsLinkToTheFirstAndExitsZero()
{
    const auto first = start();
    QCOMPARE(nextLine(*first), QByteArray("ready\n"));

    // Only the instance that holds the lock registers the URL schemes; a later start writes nothing.
    const QString handlerEntry = dir->filePath(QStringLiteral("data/applications/orvane-url-handler.desktop"));
    QVERIFY(QFile::remove(handlerEntry));

    const QString link = QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fexample.com%2Fa.yaml");
    QCOMPARE(runSecond({link}), QByteArray("handed-over\n"));
    QVERIFY(!QFile::exists(handlerEntry));
    QCOMPARE(nextLine(*first), "link: " + link.toUtf8() + '\n');
    QCOMPARE(nextLine(*first), QByteArray("shown\n"));
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

void SingleInstanceTest::aStartWithoutLinkStillReachesTheFirst()
{
    const auto first = start();
    QCOMPARE(nextLine(*first), QByteArray("ready\n"));
    // Arguments that are not links of our schemes are not handed over.
    QCOMPARE(runSecond({QStringLiteral("--silent"), QStringLiteral("https://example.com/")}),
             QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*first), QByteArray("link: \n"));
    first->kill();
    first->waitForFinished();
}

QByteArray SingleInstanceTest::nextLine(QProcess &process)
{
    QDeadlineTimer deadline(10'000);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(100);
    return process.readLine();
}

void SingleInstanceTest::aHandedOverFileLinkIsRefusedAndAWebLinkAsksFirst()
{
    const auto first = start();
    QCOMPARE(nextLine(*first), QByteArray("ready\n"));

    const QString fileLink = QStringLiteral("kelvo://install-config?url=file:///etc/passwd");
    QCOMPARE(runSecond({fileLink}), QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*first), "link: " + fileLink.toUtf8() + '\n');
    QCOMPARE(nextLine(*first), QByteArray("shown\n"));
    QCOMPARE(nextLine(*first),
             "notice: " + appLocalizations().linkRefusedTip(QStringLiteral("file:///etc/passwd")).toUtf8() + '\n');

    const QString webLink = QStringLiteral("kelvometa://install-config?url=https%3A%2F%2Fexample.com%2Fsub");
    QCOMPARE(runSecond({webLink}), QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*first), "link: " + webLink.toUtf8() + '\n');
    QCOMPARE(nextLine(*first), QByteArray("shown\n"));
    const QByteArray confirmation = nextLine(*first);
    QVERIFY2(confirmation.startsWith("confirm: ") && confirmation.contains("https://example.com/sub"),
             confirmation.constData());
    // Declined: nothing is imported; the next start handed over is the next line.
    QCOMPARE(runSecond({}), QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*first), QByteArray("link: \n"));
    first->kill();
    first->waitForFinished();
}

void SingleInstanceTest::aLinkTooLongToHandOverIsRefusedInTheRunningWindow()
{
    const auto first = start();
    QCOMPARE(nextLine(*first), QByteArray("ready\n"));
    const QString prefix = QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fexample.com%2F");
    const QString link = prefix + QString(120'000 - prefix.size(), QLatin1Char('a'));
    QCOMPARE(runSecond({link}), QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*first), QByteArray("link: \n"));
    QCOMPARE(nextLine(*first), QByteArray("shown\n"));
    QCOMPARE(nextLine(*first),
             "notice: " + appLocalizations().linkTooLongTip(QStringLiteral("120000")).toUtf8() + '\n');
    // Said once: the next start handed over is the next line.
    QCOMPARE(runSecond({}), QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*first), QByteArray("link: \n"));
    first->kill();
    first->waitForFinished();
}

void SingleInstanceTest::aLockLeftByAKilledInstanceDoesNotBlock()
{
    const auto crashed = start();
    QVERIFY(crashed->waitForReadyRead(10'000));
    crashed->kill(); // SIGKILL: the lock file and the socket stay behind
    crashed->waitForFinished();
    QVERIFY(QFile::exists(lockFile()));
    QVERIFY(QFile::exists(channel()));

    const auto next = start();
    QCOMPARE(nextLine(*next), QByteArray("ready\n"));
    QCOMPARE(runSecond({QStringLiteral("trevik://install-config?url=http%3A%2F%2F127.0.0.1%2F")}),
             QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*next), QByteArray("link: trevik://install-config?url=http%3A%2F%2F127.0.0.1%2F\n"));
    next->kill();
    next->waitForFinished();
}

void SingleInstanceTest::anotherUserCannotHandOver()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start a process as another user");
    // Even with the directory open to everyone, the socket and the peer check keep other users out.
    ::chmod(QFile::encodeName(dir->path()).constData(), 0777);
    const auto first = start();
    QCOMPARE(nextLine(*first), QByteArray("ready\n"));
    ::chmod(QFile::encodeName(lockFile()).constData(), 0666); // let the stranger reach the lock test
    QCOMPARE(runSecond({QStringLiteral("--as-user"), QStringLiteral("65534"),
                        QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fevil.example%2F")}),
             QByteArray("no-answer\n"));
    // The user's own start handed over next is the next line.
    QCOMPARE(runSecond({}), QByteArray("handed-over\n"));
    QCOMPARE(nextLine(*first), QByteArray("link: \n"));
    first->kill();
    first->waitForFinished();
}

void SingleInstanceTest::aPeerThatSendsTooMuchIsDropped()
{
    SingleInstance instance(lockFile(), channel());
    QVERIFY(instance.acquire());
    QSignalSpy requested(&instance, &SingleInstance::requested);
    QLocalSocket peer;
    peer.connectToServer(channel());
    QVERIFY(peer.waitForConnected(5'000));
    peer.write(QByteArray(SingleInstance::maxMessageBytes + 10, 'a'));
    QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(requested.count(), 0);
    // The channel still serves the next start.
    QLocalSocket next;
    next.connectToServer(channel());
    QVERIFY(next.waitForConnected(5'000));
    next.write("kelvo://x\n");
    QTRY_COMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("kelvo://x"));
    QByteArray answer;
    QTRY_COMPARE(answer += next.readAll(), QByteArray("ok\n"));
}

void SingleInstanceTest::theChannelLiesInADirectoryOfTheUsersAlone_data()
{
    QTest::addColumn<QString>("runtime");       // XDG_RUNTIME_DIR under the test's directory, with mode 0700
    QTest::addColumn<int>("runtimeMode");       // its mode (0: unset)
    QTest::addColumn<QString>("fallbackSetUp"); // what stands at the fallback's path beforehand
    QTest::addColumn<QString>("expected");      // the channel's directory under the test's one; empty: none
    const QString own = QStringLiteral("tmp/orvane-runtime-") + QString::number(::geteuid());
    QTest::newRow("the runtime directory") << "run" << 0700 << ""
                                           << "run";
    QTest::newRow("a runtime directory open to others") << "run" << 0755 << "" << own;
    QTest::newRow("no runtime directory") << "" << 0 << "" << own;
    QTest::newRow("the fallback made earlier") << "" << 0 << "private" << own;
    QTest::newRow("the fallback open to others") << "" << 0 << "open"
                                                 << "";
    QTest::newRow("the fallback a link to a private directory") << "" << 0 << "link"
                                                                << "";
    QTest::newRow("the fallback another user's") << "" << 0 << "stranger's"
                                                 << "";
}

void SingleInstanceTest::theChannelLiesInADirectoryOfTheUsersAlone()
{
    QFETCH(QString, runtime);
    QFETCH(int, runtimeMode);
    QFETCH(QString, fallbackSetUp);
    QFETCH(QString, expected);
    if (fallbackSetUp == QStringLiteral("stranger's") && ::geteuid() != 0)
        QSKIP("needs root to give a directory to another user");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);
    });
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(dir->filePath(QStringLiteral("tmp"))));
    qunsetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        QVERIFY(QDir(dir->path()).mkpath(runtime));
        ::chmod(QFile::encodeName(dir->filePath(runtime)).constData(), mode_t(runtimeMode));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->filePath(runtime)));
    }
    const QByteArray fallback =
        QFile::encodeName(dir->filePath(QStringLiteral("tmp/orvane-runtime-") + QString::number(::geteuid())));
    if (fallbackSetUp == QStringLiteral("private") || fallbackSetUp == QStringLiteral("open") ||
        fallbackSetUp == QStringLiteral("stranger's")) {
        QCOMPARE(::mkdir(fallback.constData(), fallbackSetUp == QStringLiteral("open") ? 0777 : 0700), 0);
        ::chmod(fallback.constData(), fallbackSetUp == QStringLiteral("open") ? 0777 : 0700);
        if (fallbackSetUp == QStringLiteral("stranger's"))
            QCOMPARE(::chown(fallback.constData(), 65534, 65534), 0);
    } else if (fallbackSetUp == QStringLiteral("link")) {
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("elsewhere")));
        ::chmod(QFile::encodeName(dir->filePath(QStringLiteral("elsewhere"))).constData(), 0700);
        QCOMPARE(
            ::symlink(QFile::encodeName(dir->filePath(QStringLiteral("elsewhere"))).constData(), fallback.constData()),
            0);
    }

    const QString name = platform::instanceChannelName(QStringLiteral("Orvane"));
    if (expected.isEmpty()) {
        QCOMPARE(name, QString());
        return;
    }
    QCOMPARE(name, dir->filePath(expected + QStringLiteral("/Orvane-") + QString::number(::geteuid()) +
                                 QStringLiteral(".sock")));
    struct stat status
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(dir->filePath(expected)).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
}

// A stranger who listens where the channel should be (in a directory open to all) gets no link from a later
// start: its credentials are checked before anything is sent.
void SingleInstanceTest::aListenerOfAnotherUserGetsNothing()
{
    if (::geteuid() != 0)
        QSKIP("needs root to listen as another user");
    ::chmod(QFile::encodeName(dir->path()).constData(), 0777);
    const auto lock = platform::tryLockFile(lockFile()); // an instance runs, but does not listen
    QVERIFY(lock);
    int report[2];
    QCOMPARE(::pipe(report), 0);
    const QByteArray path = QFile::encodeName(channel());
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        // Only system calls from here on: the listener of user nobody, reporting what it receives.
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
            ::_exit(4);
        if (::write(report[1], "L", 1) != 1)
            ::_exit(5);
        pollfd waiting{listener, POLLIN, 0};
        const int client = ::poll(&waiting, 1, 10'000) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
        char received[4096];
        pollfd readable{client, POLLIN, 0};
        ssize_t count = 0;
        while (client >= 0 && ::poll(&readable, 1, 10'000) == 1 &&
               (count = ::read(client, received, sizeof received)) > 0)
            if (::write(report[1], received, size_t(count)) != count)
                break;
        ::_exit(0);
    }
    ::close(report[1]);
    char listening = 0;
    QCOMPARE(::read(report[0], &listening, 1), ssize_t(1));

    QByteArray errors;
    QCOMPARE(runSecond({QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fexample.com%2Fsub%3Ftoken%3Dsecret")},
                       &errors),
             QByteArray("no-answer\n"));
    QVERIFY2(errors.contains("single instance: another user listens on " + QFile::encodeName(channel()) +
                             "; its link kelvo://install-config… is dropped\n"),
             errors.constData());
    QVERIFY2(!errors.contains("secret"), errors.constData());
    QByteArray received;
    char chunk[4096];
    for (ssize_t count = 0; (count = ::read(report[0], chunk, sizeof chunk)) > 0;)
        received.append(chunk, count);
    ::close(report[0]);
    ::waitpid(stranger, nullptr, 0);
    QCOMPARE(received, QByteArray());
}

void SingleInstanceTest::aStartThatCannotHandOverSaysWhyOnStandardError_data()
{
    QTest::addColumn<QString>("squat");  // what stands at the channel: nothing, or a listener that never answers
    QTest::addColumn<bool>("noChannel"); // no private place for a channel: its name is empty
    QTest::addColumn<QString>("why");    // the cause the line names, %1 standing for the channel
    QTest::newRow("no channel") << "" << true << "another instance runs, but there is no channel to reach it";
    QTest::newRow("nobody listens") << "" << false << "nobody answered on %1 within 2000 ms (";
    QTest::newRow("a listener that never answers")
        << "listener" << false
        << "the listener on %1 did not acknowledge within 2000 ms (not the running instance, or it hangs)";
}

// The running instance holds the lock, but the later start cannot reach it: the link is dropped, and a line on
// standard error (the application's log is not attached in a start that ends here) says why, without the part of
// the link that may carry a token.
void SingleInstanceTest::aStartThatCannotHandOverSaysWhyOnStandardError()
{
    QFETCH(QString, squat);
    QFETCH(bool, noChannel);
    QFETCH(QString, why);
    const auto lock = platform::tryLockFile(lockFile());
    QVERIFY(lock);
    QLocalServer listener;
    if (squat == QStringLiteral("listener"))
        QVERIFY(listener.listen(channel()));
    QByteArray errors;
    QCOMPARE(runSecond({QStringLiteral("kelvo://install-config?url=https%3A%2F%2Fexample.com%2Fsub%3Ftoken%3Dsecret")},
                       &errors, noChannel ? QString() : channel()),
             QByteArray("no-answer\n"));
    const QByteArray line = "single instance: " + QString(why).replace(QStringLiteral("%1"), channel()).toUtf8();
    QVERIFY2(errors.contains(line), errors.constData());
    QVERIFY2(errors.contains("; its link kelvo://install-config… is dropped\n"), errors.constData());
    QVERIFY2(!errors.contains("secret"), errors.constData());
}

void SingleInstanceTest::linkFromArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("link");
    QTest::newRow("none") << QStringList{"Orvane"} << QString();
    QTest::newRow("kelvo") << QStringList{"Orvane", "kelvo://install-config?url=x"} << "kelvo://install-config?url=x";
    QTest::newRow("upper-case scheme") << QStringList{"Orvane", "KelvoMeta://a"} << "KelvoMeta://a";
    QTest::newRow("after an option") << QStringList{"Orvane", "--x", "trevik://b"} << "trevik://b";
    QTest::newRow("other schemes are no links of ours")
        << QStringList{"Orvane", "https://example.com", "file:///etc/passwd"} << QString();
    QTest::newRow("the program itself is never one") << QStringList{"kelvo://a"} << QString();
}

void SingleInstanceTest::linkFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, link);
    QCOMPARE(SingleInstance::linkFromArguments(arguments), link);
}

ORVANE_XVFB_TEST_MAIN(tst_desktop_single_instance, SingleInstanceTest)
#include "tst_desktop_single_instance.moc"
