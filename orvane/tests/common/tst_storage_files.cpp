/*
 * Checks writing, copying and deleting through FileExt and FileSystemEntityExt, the paths
 * appPath() builds from its home and executable directories, and export through picker(). init
 * points appPath() at a fresh TempFolder and clears the save dialog, and cleanup undoes both, so
 * each test starts from empty directories. Writes are expected to create owner-only parents and
 * files, keep the rights of a file they replace and leave old content whole when the disk fills.
 * FullFolder provides a small filesystem for the disk-full rows, which are skipped when it cannot
 * be mounted.
 */
#include "common/app_path.h"
#include "common/file_error.h"
#include "common/file_ext.h"
#include "common/picker.h"
#include "support/full_folder.h"
#include "support/task_outcome.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"
#include "tst_storage_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTest>

namespace {
// Owner read, write and execute: the rights expected on created directories.
constexpr QFile::Permissions ownerOnlyDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
// Every group and other right, masked in so that any loose right left behind shows up.
constexpr QFile::Permissions othersRights =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

QFile::Permissions ownerAndOthers(const QString &path)
{
    // QFileInfo also reports the current user's rights as separate flags; the mask drops them and
    // keeps owner, group and other.
    return QFileInfo(path).permissions() & (ownerOnlyDir | othersRights);
}

QString native(const QString &path)
{
    // appPath() gives cleaned native paths, so expected paths are made the same way.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString executableName(const QString &baseName)
{
    // Uses whatever executable extension appPath() reports for this platform.
    return baseName + appPath().executableExtension();
}
} // namespace

class StorageFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writeCreatesPrivateParentsAndReplacesContent();
    void writeKeepsPermissionsOfAReplacedFile();
    void writeIntoADirectoryInTheWayFails();
    void fullDiskKeepsTheOldContent_data();
    void fullDiskKeepsTheOldContent();
    void copyFromMissingFileCreatesItAndLeavesDestination();
    void copyOverwritesAndCreatesDestinationDirectories();
    void deleteToleratesMissingEntries();
    void deleteDirectoryOnlyRecursivelyWhenNotEmpty();

    void homeDirectoryIsCreatedPrivate();
    void homeDirectoryLosesLooseRights();
    void pathsInsideTheHome();
    void tempFilesAreExclusiveAndUnguessable();
    void corePathForProcessStart_data();
    void corePathForProcessStart();
    void helperServiceName_data();
    void helperServiceName();

    void exportCopiesAndDeletesScratch();
    void cancelledExportStillDeletesScratch();
    void exportWithoutDialogFailsAndKeepsScratch();

private:
    // Made in init and reset in cleanup, so each test gets its own folder.
    std::unique_ptr<TempFolder> m_folder;
};

void StorageFilesTest::init()
{
    m_folder = std::make_unique<TempFolder>();
    QVERIFY(m_folder->isValid());
    // Home and executable directory point into the temp folder, so the path tests see known
    // places.
    appPath().setHomeDirOverride(m_folder->filePath(QStringLiteral("home")));
    appPath().setExecutableDirOverride(m_folder->filePath(QStringLiteral("bin/app")));
    // An empty dialog, so that a test which sets none reaches the unavailable case.
    picker().setSaveDialog({});
}

void StorageFilesTest::cleanup()
{
    appPath().setHomeDirOverride({});
    appPath().setExecutableDirOverride({});
    m_folder.reset();
}

void StorageFilesTest::writeCreatesPrivateParentsAndReplacesContent()
{
    const QString path = m_folder->filePath(QStringLiteral("a/b/c.txt"));
    // safeWriteAsString returns the path it wrote and stores the text as UTF-8.
    QCOMPARE(FileExt::safeWriteAsString(path, QStringLiteral("first ü")), path);
    QCOMPARE(m_folder->read(QStringLiteral("a/b/c.txt")), QStringLiteral("first ü").toUtf8());
    // Each missing parent is created owner-only.
    QCOMPARE(ownerAndOthers(m_folder->filePath(QStringLiteral("a"))), ownerOnlyDir);
    QCOMPARE(ownerAndOthers(m_folder->filePath(QStringLiteral("a/b"))), ownerOnlyDir);
    QCOMPARE(ownerAndOthers(path), ownerOnlyFile);

    FileExt::safeWriteAsBytes(path, "second");
    QCOMPARE(m_folder->read(QStringLiteral("a/b/c.txt")), QByteArray("second"));
    // Only c.txt is there: the replace left no other file beside it.
    QCOMPARE(QDir(m_folder->filePath(QStringLiteral("a/b"))).entryList(QDir::Files), QStringList{"c.txt"});
}

void StorageFilesTest::writeKeepsPermissionsOfAReplacedFile()
{
    const QString path = m_folder->write(QStringLiteral("shared.txt"), "old");
    // Readable by group and others, to show that a replace keeps these rights instead of making
    // the file owner-only.
    const QFile::Permissions shared = ownerOnlyFile | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path, shared));
    FileExt::safeWriteAsBytes(path, "new");
    QCOMPARE(ownerAndOthers(path), shared);
}

void StorageFilesTest::writeIntoADirectoryInTheWayFails()
{
    m_folder->write(QStringLiteral("blocker"), "a file, not a directory");
    // A file standing where a parent directory should be makes the write throw FileError.
    QVERIFY_THROWS_EXCEPTION(FileError,
                             FileExt::safeWriteAsBytes(m_folder->filePath(QStringLiteral("blocker/x")), "x"));
    QDir().mkpath(m_folder->filePath(QStringLiteral("dir")));
    // So does writing to a path that is itself a directory.
    QVERIFY_THROWS_EXCEPTION(FileError, FileExt::safeWriteAsBytes(m_folder->filePath(QStringLiteral("dir")), "x"));
}

void StorageFilesTest::fullDiskKeepsTheOldContent_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<int>("size");
    // Below and above the size that Qt keeps in its write buffer until the file is closed.
    QTest::newRow("write, small") << false << 100;
    QTest::newRow("write, large") << false << (64 << 10);
    QTest::newRow("copy, small") << true << 100;
    QTest::newRow("copy, large") << true << (64 << 10);
}

void StorageFilesTest::fullDiskKeepsTheOldContent()
{
    QFETCH(bool, copy);
    QFETCH(int, size);
    FullFolder full;
    // Skipped rather than failed when no small filesystem can be made.
    if (!full.isMounted())
        QSKIP(qPrintable(QStringLiteral("no small filesystem: ") + full.whyNotMounted()));
    const QString target = full.filePath(QStringLiteral("settings/kept.json"));
    // Written before the fill, so there is old content to keep.
    FileExt::safeWriteAsBytes(target, "old content");
    const QByteArray content(size, 'n');
    const QString source = m_folder->write(QStringLiteral("source"), content);
    const auto replace = [&] {
        if (copy)
            FileExt::safeCopy(source, target);
        else
            FileExt::safeWriteAsBytes(target, content);
    };

    // Filled only after the target and the source exist; the source lies in m_folder, outside the
    // full filesystem.
    full.fill();
    try {
        replace();
        QFAIL("the write on a full disk succeeded");
    } catch (const FileError &error) {
        // The FileError must report a full disk, not some other failure.
        QVERIFY2(error.diskFull(), error.what());
    }
    // 11 bytes is the length of "old content".
    QCOMPARE(QFileInfo(target).size(), qint64(11));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old content"));
    // Hidden files are listed too, so a leftover temporary file would show.
    QCOMPARE(QDir(full.filePath(QStringLiteral("settings"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"kept.json"});

    full.release();
    // Once space is released the same replace succeeds, and the new content is read back through a
    // reopened file.
    replace();
    kept.close();
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
}

void StorageFilesTest::copyFromMissingFileCreatesItAndLeavesDestination()
{
    const QString destination = m_folder->write(QStringLiteral("dest.txt"), "kept");
    const QString source = m_folder->filePath(QStringLiteral("new/source.txt"));
    // A missing source is created empty, and the destination keeps its content.
    FileExt::safeCopy(source, destination);
    QVERIFY(QFileInfo(source).isFile());
    QCOMPARE(QFileInfo(source).size(), 0);
    QCOMPARE(m_folder->read(QStringLiteral("dest.txt")), QByteArray("kept"));
}

void StorageFilesTest::copyOverwritesAndCreatesDestinationDirectories()
{
    // 300 KiB followed by "end", so a copy cut short would lose the marker.
    QByteArray content(300 * 1024, 'x');
    content.append("end");
    const QString source = m_folder->write(QStringLiteral("source.bin"), content);
    FileExt::safeCopy(source, m_folder->filePath(QStringLiteral("x/y/copy.bin")));
    QCOMPARE(m_folder->read(QStringLiteral("x/y/copy.bin")), content);

    const QString existing = m_folder->write(QStringLiteral("existing.bin"), "a much longer earlier content");
    m_folder->write(QStringLiteral("short.bin"), "short");
    // Copying a short file over a longer one leaves only the short content, with no tail of the
    // old one.
    FileExt::safeCopy(m_folder->filePath(QStringLiteral("short.bin")), existing);
    QCOMPARE(m_folder->read(QStringLiteral("existing.bin")), QByteArray("short"));
}

void StorageFilesTest::deleteToleratesMissingEntries()
{
    // Deleting a missing file or directory does not throw.
    FileSystemEntityExt::safeDelete(m_folder->filePath(QStringLiteral("missing.txt")));
    FileSystemEntityExt::safeDelete(m_folder->filePath(QStringLiteral("missing/dir")), true);
    const QString path = m_folder->write(QStringLiteral("present.txt"), "x");
    FileSystemEntityExt::safeDelete(path);
    QVERIFY(!QFileInfo::exists(path));
}

void StorageFilesTest::deleteDirectoryOnlyRecursivelyWhenNotEmpty()
{
    m_folder->write(QStringLiteral("tree/leaf.txt"), "x");
    const QString tree = m_folder->filePath(QStringLiteral("tree"));
    // A non-empty directory without the recursive flag throws and stays in place.
    QVERIFY_THROWS_EXCEPTION(FileError, FileSystemEntityExt::safeDelete(tree));
    QVERIFY(QFileInfo::exists(tree));
    FileSystemEntityExt::safeDelete(tree, true);
    QVERIFY(!QFileInfo::exists(tree));
}

void StorageFilesTest::homeDirectoryIsCreatedPrivate()
{
    const QString home = appPath().homeDirPath();
    // homeDirPath gives the native path and creates the directory owner-only.
    QCOMPARE(home, native(m_folder->filePath(QStringLiteral("home"))));
    QVERIFY(QFileInfo(home).isDir());
    QCOMPARE(ownerAndOthers(home), ownerOnlyDir);
}

void StorageFilesTest::homeDirectoryLosesLooseRights()
{
    const QString home = m_folder->filePath(QStringLiteral("loose"));
    QVERIFY(QDir().mkpath(home));
    // Group and others get read and execute before the home is first used.
    QVERIFY(QFile::setPermissions(home, ownerOnlyDir | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther));
    appPath().setHomeDirOverride(home);
    // Asking for the path is enough to strip those rights.
    appPath().homeDirPath();
    QCOMPARE(ownerAndOthers(home), ownerOnlyDir);
}

void StorageFilesTest::pathsInsideTheHome()
{
    const QString home = native(m_folder->filePath(QStringLiteral("home")));
    const auto inHome = [&](const QString &relative) { return native(home + QLatin1Char('/') + relative); };
    // Every path lies under the home: a profile id becomes profiles/<id>.yaml, and a script name
    // gets .js.
    QCOMPARE(appPath().getProfilePath(123), inHome(QStringLiteral("profiles/123.yaml")));
    QCOMPARE(appPath().getScriptPath(QStringLiteral("abc")), inHome(QStringLiteral("scripts/abc.js")));
    QCOMPARE(appPath().getProvidersRootPath(), inHome(QStringLiteral("profiles/providers")));
    QCOMPARE(appPath().databasePath(), inHome(QStringLiteral("database.sqlite")));
    QCOMPARE(appPath().configFilePath(), inHome(QStringLiteral("config.yaml")));
    QCOMPARE(appPath().lockFilePath(), inHome(QStringLiteral("Tamsk.lock")));
    QCOMPARE(appPath().sharedPreferencesPath(), inHome(QStringLiteral("shared_preferences.json")));
    QCOMPARE(appPath().webViewDataPath(), inHome(QStringLiteral("EBWebView")));
    // Only the home itself is created.
    QVERIFY(!QFileInfo::exists(appPath().profilesPath()));
}

void StorageFilesTest::tempFilesAreExclusiveAndUnguessable()
{
    std::unique_ptr<QTemporaryFile> first = appPath().createTempFile();
    const std::unique_ptr<QTemporaryFile> second = appPath().createTempFile();
    // Each call makes a new file.
    QVERIFY(first->fileName() != second->fileName());
    for (const auto *file : {first.get(), second.get()}) {
        const QFileInfo info(file->fileName());
        // Each file sits in the system temp directory, starts with temp, is at least 16 characters
        // long and is owner-only.
        QCOMPARE(native(info.absolutePath()), native(QDir::tempPath()));
        QVERIFY(info.fileName().startsWith(QStringLiteral("temp")));
        QVERIFY(info.fileName().size() >= 16);
        QCOMPARE(ownerAndOthers(file->fileName()), ownerOnlyFile);
    }
    const QString path = first->fileName();
    QVERIFY(QFileInfo::exists(path));
    // Destroying the QTemporaryFile removes its file.
    first.reset();
    QVERIFY(!QFileInfo::exists(path));
}

void StorageFilesTest::corePathForProcessStart_data()
{
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("inRelease");
    QTest::addColumn<QString>("expected");
    // corePath always names the file beside the executable; corePathForProcessStart uses the
    // Release sibling only when the core is missing beside it and present there.
    QTest::newRow("beside the executable") << true << true << QStringLiteral("bin/app");
    QTest::newRow("only in Release") << false << true << QStringLiteral("bin/Release");
    QTest::newRow("nowhere") << false << false << QStringLiteral("bin/app");
}

void StorageFilesTest::corePathForProcessStart()
{
    QFETCH(bool, beside);
    QFETCH(bool, inRelease);
    QFETCH(QString, expected);
    const QString core = executableName(QStringLiteral("TamskCore"));
    if (beside)
        m_folder->write(QStringLiteral("bin/app/") + core, "core");
    if (inRelease)
        m_folder->write(QStringLiteral("bin/Release/") + core, "core");
    // corePath is the same in every row.
    QCOMPARE(appPath().corePath(), native(m_folder->filePath(QStringLiteral("bin/app/") + core)));
    QCOMPARE(appPath().corePathForProcessStart(), native(m_folder->filePath(expected + QLatin1Char('/') + core)));
}

void StorageFilesTest::helperServiceName_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    // The first name wins when both are present, the second is used only when it alone exists, and
    // with neither the first name is returned.
    QTest::newRow("both") << QStringList{"TamskHelperService", "TrevikHelperService"}
                          << QStringLiteral("TamskHelperService");
    QTest::newRow("legacy only") << QStringList{"TrevikHelperService"} << QStringLiteral("TrevikHelperService");
    QTest::newRow("none") << QStringList{} << QStringLiteral("TamskHelperService");
}

void StorageFilesTest::helperServiceName()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    for (const QString &name : present)
        m_folder->write(QStringLiteral("bin/app/") + executableName(name), "helper");
    QCOMPARE(appPath().helperServiceName(), expected);
    // helperPath follows whichever name was chosen.
    QCOMPARE(appPath().helperPath(), native(m_folder->filePath(QStringLiteral("bin/app/") + executableName(expected))));
}

void StorageFilesTest::exportCopiesAndDeletesScratch()
{
    const QString scratch = m_folder->write(QStringLiteral("scratch.log"), "log lines");
    const QString destination = m_folder->filePath(QStringLiteral("exports/chosen.log"));
    QString offeredName;
    QString offeredDirectory;
    // The dialog records what it was offered and answers with the destination.
    picker().setSaveDialog([&](QString fileName, QString directory) -> QCoro::Task<std::optional<QString>> {
        offeredName = fileName;
        offeredDirectory = directory;
        co_return destination;
    });
    // The chosen path is returned, the scratch file is copied there and then deleted.
    QCOMPARE(resultOf(picker().saveFileWithPath(QStringLiteral("Orvane.log"), scratch)), destination);
    QCOMPARE(offeredName, QStringLiteral("Orvane.log"));
    // The dialog is offered the download directory.
    QCOMPARE(offeredDirectory, appPath().downloadDirPath());
    QCOMPARE(m_folder->read(QStringLiteral("exports/chosen.log")), QByteArray("log lines"));
    QVERIFY(!QFileInfo::exists(scratch));
}

void StorageFilesTest::cancelledExportStillDeletesScratch()
{
    const QString scratch = m_folder->write(QStringLiteral("scratch.log"), "log lines");
    // A cancelled dialog gives no path.
    picker().setSaveDialog([](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    QCOMPARE(resultOf(picker().saveFileWithPath(QStringLiteral("Orvane.log"), scratch)), std::optional<QString>());
    // The scratch file is deleted even without a destination.
    QVERIFY(!QFileInfo::exists(scratch));
}

void StorageFilesTest::exportWithoutDialogFailsAndKeepsScratch()
{
    const QString scratch = m_folder->write(QStringLiteral("scratch.log"), "log lines");
    // With no dialog set the task fails with SaveDialogUnavailable, and the scratch file stays.
    const std::exception_ptr error = outcomeOf(picker().saveFileWithPath(QStringLiteral("Orvane.log"), scratch)).error;
    QVERIFY_THROWS_EXCEPTION(SaveDialogUnavailable, std::rethrow_exception(error));
    QCOMPARE(m_folder->read(QStringLiteral("scratch.log")), QByteArray("log lines"));
}

ORVANE_QTEST_GUILESS_MAIN(tst_storage_files, StorageFilesTest)
#include "tst_storage_files.moc"
