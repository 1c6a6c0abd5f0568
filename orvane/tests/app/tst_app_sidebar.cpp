// The desktop sidebar: absent in the mobile view, the entries with their catalogue texts and the current one
// selected, selecting an entry shows its page, and the width it takes is stored after each layout.

#include "app/app_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/shell/app_sidebar_container.h"
#include "support/test_registry.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTest>

namespace {

// Every state has the same three entries, so rows 0, 1 and 2 are dashboard, logs and customer
// service; only the mode and the current page vary.
NavigationState state(ViewMode mode, PageLabel page)
{
    NavigationState made;
    made.viewMode = mode;
    made.pageLabel = page;
    made.navigationItems = {
        NavigationItem{.icon = QStringLiteral("space_dashboard"), .label = PageLabel::dashboard},
        NavigationItem{.icon = QStringLiteral("article"), .label = PageLabel::logs},
        NavigationItem{.icon = QStringLiteral("support_agent"), .label = PageLabel::customerService}};
    return made;
}

} // namespace

class AppSidebarTest : public QObject
{
    Q_OBJECT

private:
    // A fresh provider container for each test, so no state carries over between tests.
    std::unique_ptr<ProviderContainer> container;
    // Holds the subscriptions opened in init until cleanup clears them.
    std::vector<Subscription> watching;
    std::unique_ptr<AppSidebarContainer> sidebar;

private Q_SLOTS:
    // With the Chinese catalogue loaded, the entry texts differ from the page labels' own names,
    // which entriesAndVersionOnTheDesktop checks.
    void initTestCase()
    {
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
    }

    void init()
    {
        container = std::make_unique<ProviderContainer>();
        watching.push_back(container->listen(customerServiceVisibleProvider, [](bool) {}));
        appController().setContainer(container.get());
        // Set before the sidebar is built, matching the 1000x700 it is resized to.
        container->notifier(viewSizeProvider).setState(ViewSize{1000, 700});
        // The label stands for the page shown beside the sidebar; "1.2.3" is the version that
        // appears as "v1.2.3".
        sidebar = std::make_unique<AppSidebarContainer>(new QLabel("page"), *container, "1.2.3");
        sidebar->resize(1000, 700);
        sidebar->show();
    }

    // Teardown runs in reverse of init: sidebar, subscriptions, then the controller lets go of the
    // container before the container is destroyed.
    void cleanup()
    {
        sidebar.reset();
        watching.clear();
        appController().detach();
        container.reset();
    }

    void absentInTheMobileView()
    {
        sidebar->setNavigationState(state(ViewMode::mobile, PageLabel::dashboard));
        QVERIFY(!sidebar->findChild<QWidget *>("sidebar")->isVisible());
        // QTRY_COMPARE because the width is stored after a layout pass, not at once.
        QTRY_COMPARE(container->read(sideWidthProvider), 0.0);
    }

    void entriesAndVersionOnTheDesktop()
    {
        sidebar->setNavigationState(state(ViewMode::desktop, PageLabel::logs));
        QWidget *bar = sidebar->findChild<QWidget *>("sidebar");
        QVERIFY(bar->isVisible());
        // The desktop sidebar width, which must also be the stored width checked below.
        QCOMPARE(bar->width(), 220);
        auto *rail = sidebar->findChild<QListWidget *>("navigationRail");
        QCOMPARE(rail->count(), 3);
        QCOMPARE(rail->item(0)->text(), appLocalizations().dashboard());
        // Fails if an entry shows the untranslated page name.
        QVERIFY(rail->item(0)->text() != QStringLiteral("dashboard"));
        // Row 1 is logs, the page named in the state.
        QCOMPARE(rail->currentRow(), 1);
        QCOMPARE(sidebar->findChild<QLabel *>("versionText")->text(), QStringLiteral("v1.2.3"));
        QTRY_COMPARE(container->read(sideWidthProvider), 220.0);
        // Saves a screenshot to the working directory for a look by hand; nothing compares it.
        sidebar->grab().save(QDir::current().filePath("sidebar.png"));
    }

    void selectingAnEntryShowsItsPage()
    {
        sidebar->setNavigationState(state(ViewMode::desktop, PageLabel::dashboard));
        auto *rail = sidebar->findChild<QListWidget *>("navigationRail");
        // Clicks the centre of row 2's rectangle in the viewport, the customer service entry.
        QTest::mouseClick(rail->viewport(), Qt::LeftButton, {}, rail->visualItemRect(rail->item(2)).center());
        QCOMPARE(container->read(currentPageLabelProvider), PageLabel::customerService);
        // Selecting customer service raises its visibility flag; the next click, on logs, must
        // lower it again.
        QVERIFY(container->read(customerServiceVisibleProvider));
        QTest::mouseClick(rail->viewport(), Qt::LeftButton, {}, rail->visualItemRect(rail->item(1)).center());
        QCOMPARE(container->read(currentPageLabelProvider), PageLabel::logs);
        QVERIFY(!container->read(customerServiceVisibleProvider));
    }
};

ORVANE_QTEST_MAIN(tst_app_sidebar, AppSidebarTest)
#include "tst_app_sidebar.moc"
