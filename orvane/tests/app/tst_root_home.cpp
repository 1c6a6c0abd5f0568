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

namespace {

// Counts the style changes the root's navigator gets: each move of a built subtree into another parent styles it again.
class NavigatorStyleChanges : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange && watched->objectName() == QLatin1String("navigator"))
            ++count;
        return false;
    }
};

} // namespace

class RootHomeTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir root;
    StartedApplication started;
    NavigatorStyleChanges navigatorStyleChanges;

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
        qApp->installEventFilter(&navigatorStyleChanges);
        started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        qApp->removeEventFilter(&navigatorStyleChanges);
        QVERIFY(!started.failed);
    }

    // The managers around the window's content are nested from the outside in, so that the content moves into
    // another parent twice (the window header's, then the innermost manager's), not once per manager (21 style
    // changes then, 5 now).
    void theWindowsContentIsStyledInItsPlace()
    {
        QVERIFY2(navigatorStyleChanges.count <= 5, qPrintable(QString::number(navigatorStyleChanges.count)));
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
