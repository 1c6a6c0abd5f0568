// The root with a stored sign-in: the sign-in gate shows the home shell with the dashboard, the kit's theme and its one
// font apply to every window, and the window's first size picks the layout. The window is not shown, so the
// controller and the core do not start.

#include "app/app_controller.h"
#include "common/app_path.h"
#include "common/secret_store_memory.h"
#include "database/database.h"
#include "desktop_environment.h"
#include "manager/application.h"
#include "manager/start_up.h"
#include "pages/auth_gate.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/view_mode_providers.h"
#include "support/test_registry.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

class RootHomeTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir root;
    StartedApplication started;

private Q_SLOTS:
    void initTestCase()
    {
        isolateDesktopEnvironment(root.path());
        const QString home = root.filePath("home");
        appPath().setHomeDirOverride(home);
        // A token as an older installation left it in the preferences: read when the protected store has none.
        QVERIFY(QDir().mkpath(home));
        QFile preferences(home + QStringLiteral("/shared_preferences.json"));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"orvane::trevik_bff_token": "stored-token"})");
        preferences.close();
        started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        QVERIFY(!started.failed);
    }

    void cleanupTestCase()
    {
        appController().detach();
        started = StartedApplication();
        database().close();
    }

    void theGateShowsTheHomeShell()
    {
        auto *application = qobject_cast<Application *>(started.window.get());
        QVERIFY(application);
        // The sign-in gate is the navigator's first page; it shows the home shell once it has read the stored
        // sign-in.
        auto *gate = application->navigator()->findChild<AuthGate *>();
        QVERIFY(gate);
        QTRY_COMPARE_WITH_TIMEOUT(gate->currentPage()->objectName(), QStringLiteral("homePage"), 10000);
        QVERIFY(gate->currentPage()->findChild<QWidget *>(QStringLiteral("dashboardView")));
    }

    void everyTextTakesTheKitsFont()
    {
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK SC"));
        QVERIFY(QApplication::font().families().contains(QStringLiteral("Noto Color Emoji")));
        QCOMPARE(QApplication::palette().color(QPalette::Window), Theme::current().scheme().surface);
    }

    void theWindowsSizePicksTheLayout()
    {
        const ViewSize size = started.container->read(viewSizeProvider);
        QCOMPARE(size.width, double(started.window->width()));
        QVERIFY(size.width > 600);
        QVERIFY(!started.container->read(isMobileViewProvider));
    }
};

ORVANE_QTEST_MAIN(tst_root_home, RootHomeTest)
#include "tst_root_home.moc"
