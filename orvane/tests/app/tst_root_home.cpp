// The root with a stored sign-in: the sign-in gate shows the home shell with the dashboard, the kit's theme and its one
// font apply to every window, and the window's first size picks the layout. The window is not shown, so the
// controller and the core do not start.

#include "manager/application.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/view_mode_providers.h"
#include "screens/shell/auth_gate.h"
#include "support/real_root_fixture.h"
#include "support/test_registry.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFile>
#include <QStackedWidget>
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
    std::unique_ptr<RealRootFixture> app;
    NavigatorStyleChanges navigatorStyleChanges;

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<RealRootFixture>();
        // A token as an older installation left it in the preferences: read when the protected store has none.
        QFile preferences(app->homeFile(QStringLiteral("shared_preferences.json")));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"orvane::trevik_bff_token": "stored-token"})");
        preferences.close();
        qApp->installEventFilter(&navigatorStyleChanges);
        const bool started = app->start();
        qApp->removeEventFilter(&navigatorStyleChanges);
        QVERIFY(started);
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
        app.reset();
    }

    void theGateShowsTheHomeShell()
    {
        auto *application = qobject_cast<Application *>(app->started().window.get());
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
        const ViewSize size = app->container().read(viewSizeProvider);
        QCOMPARE(size.width, double(app->root().width()));
        QVERIFY(size.width > 600);
        QVERIFY(!app->container().read(isMobileViewProvider));
    }
};

ORVANE_QTEST_MAIN(tst_root_home, RootHomeTest)
#include "tst_root_home.moc"
