// Clearing all data from the developer options while the proxy runs with the system-proxy switch on, against the
// real TamskCore over a recorded operating-system setting: the user's own setting comes back before the data (with the
// journal that holds it) goes, and the exit that follows ends with code 0 and writes nothing back.

#include "../core/core_test_support.h"
#include "common/app_path.h"
#include "screens/developer/developer_view.h"
#include "support/system_proxy_run.h"
#include "support/test_registry.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTest>

class ClearAllSystemProxyTest : public QObject, private SystemProxyRun
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startRun());
    }

    void cleanupTestCase()
    {
        app.reset();
    }

    void clearingGivesTheUsersSettingBackBeforeDeleting()
    {
        QVERIFY(showAndAttach());
        QVERIFY(turnOnTheProxyWithTheSwitch());

        // The developer options' entry, confirmed in its dialog over the window.
        DeveloperView developer(app->container());
        developer.show();
        QTest::mouseClick(developer.findChild<QWidget *>(QStringLiteral("clearDataEntry")), Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = app->started().window->findChild<QWidget *>(QStringLiteral("commonDialog"))));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(exits, QList<int>{0}, 20000);

        QVERIFY2(system.holdsUsersOwn(), system.recorded->setting.dump().c_str());
        const QStringList left = QDir(appPath().homeDirPath())
                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QVERIFY2(left.isEmpty() || left == QStringList{QFileInfo(appPath().lockFilePath()).fileName()},
                 qPrintable(left.join(QLatin1Char(' '))));
    }
};

ORVANE_QTEST_MAIN(tst_clear_all_system_proxy, ClearAllSystemProxyTest)
#include "tst_clear_all_system_proxy.moc"
