// Start at login follows its setting: the entry is written or removed 600 ms after the last change.
#include "common/debouncer.h"
#include "desktop/auto_launch.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The entry as a flag, with a count of writes.
class FakeStore final : public platform::AutoLaunchStore
{
public:
    bool isEnabled() const override
    {
        return enabled;
    }
    bool enable() override
    {
        ++writes;
        return enabled = true;
    }
    bool disable() override
    {
        ++writes;
        enabled = false;
        return true;
    }

    bool enabled = false;
    int writes = 0;
};

} // namespace

class AutoLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void updateStatusWritesOnlyADifference();
    void aBurstOfChangesWritesOnceAfter600Ms();
    void theAutostartEntryFollowsTheSetting();
};

void AutoLaunchTest::updateStatusWritesOnlyADifference()
{
    auto store = std::make_unique<FakeStore>();
    FakeStore &entry = *store;
    AutoLaunch autoLaunch(std::move(store));
    autoLaunch.updateStatus(false);
    QCOMPARE(entry.writes, 0);
    autoLaunch.updateStatus(true);
    QVERIFY(autoLaunch.isEnable());
    autoLaunch.updateStatus(true);
    QCOMPARE(entry.writes, 1);
    // Someone removed the entry behind our back: the next call asks again and writes it.
    entry.enabled = false;
    autoLaunch.updateStatus(true);
    QCOMPARE(entry.writes, 2);
    autoLaunch.updateStatus(false);
    QVERIFY(!autoLaunch.isEnable());
}

void AutoLaunchTest::aBurstOfChangesWritesOnceAfter600Ms()
{
    auto store = std::make_unique<FakeStore>();
    FakeStore &entry = *store;
    AutoLaunch autoLaunch(std::move(store));
    autoLaunch.followSetting(true);
    autoLaunch.followSetting(false);
    autoLaunch.followSetting(true);
    QCOMPARE(entry.writes, 0);
    QVERIFY(debouncer().isPending(FunctionTag::autoLaunch));
    QTRY_VERIFY_WITH_TIMEOUT(!debouncer().isPending(FunctionTag::autoLaunch), 10'000);
    QCOMPARE(entry.writes, 1);
    QVERIFY(entry.enabled);
}

void AutoLaunchTest::theAutostartEntryFollowsTheSetting()
{
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString entry = config.filePath(QStringLiteral("autostart/Orvane.desktop"));
    const auto autoLaunch = AutoLaunch::forThisExecutable();

    autoLaunch->followSetting(true);
    QVERIFY(!QFile::exists(entry));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entry), 2'000);
    QVERIFY(autoLaunch->isEnable());
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));

    autoLaunch->followSetting(false);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entry), 2'000);
    QVERIFY(!autoLaunch->isEnable());
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

ORVANE_QTEST_GUILESS_MAIN(tst_desktop_auto_launch, AutoLaunchTest)
#include "tst_desktop_auto_launch.moc"
