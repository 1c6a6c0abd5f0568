// Text from outside drawn as text, offscreen against the fixture backend. Markup in the backend's sign-in error and
// in the account's plan name shows as typed: its <img> draws no picture, blocks on no FIFO and reads nothing of
// /dev/zero (the process's address space capped meanwhile). Every label of the sign-in screens, the about and
// developer pages, the start-up error screen and each page of the home shell is plain text, so that no text from
// outside can turn into markup. Names of 200 characters (plans, lines, groups, orders) stay inside the window.

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/proxy_client.h"
#include "app/system_controller_ext.h"
#include "common/debouncer.h"
#include "common/error_text.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "manager/theme_manager.h"
#include "models/group.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"
#include "screens/about/about_view.h"
#include "screens/account/account_status_card.h"
#include "screens/auth/bff_auth.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_page.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/common/themed_label.h"
#include "screens/developer/developer_view.h"
#include "screens/shell/home_page.h"
#include "screens/shell/init_error_screen.h"
#include "services/bff_test_support.h"
#include "services/fixture_backend_process.h"
#include "sign_in_test_support.h"
#include "support/address_space_cap.h"
#include "support/task_outcome.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"
#include "support/watched_fifo.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// Where the markup comes from.
enum class MarkupTarget
{
    signInError,
    planName,
};

// What its <img> names.
enum class ImageSource
{
    picture,
    fifo,
    endlessDevice,
};

const QString markupEmail = QStringLiteral("markup@example.com");

// The side of the picture the markup names: a label that drew it would be at least this high.
constexpr int kPictureSide = 320;

// Room for the test's own work under the address-space cap; reading /dev/zero fills it within a second.
constexpr rlim_t kAddressSpaceHeadroom = rlim_t(1) << 30;

// The object names (or class names) from `root` down to `widget`.
QString pathUnder(const QWidget *root, const QObject *widget)
{
    QStringList path;
    for (const QObject *object = widget; object && object != root; object = object->parent())
        path.prepend(object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                    : object->objectName());
    return path.join(QLatin1Char('/'));
}

// The labels under `root` that Qt may render as rich text, each with its object names up to `root`.
QStringList labelsNotPlain(const QWidget *root)
{
    QStringList found;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->textFormat() == Qt::PlainText)
            continue;
        found << pathUnder(root, label) + QStringLiteral(" \"") + label->text() + QLatin1Char('"');
    }
    return found;
}

// The shown widgets of `window` that reach past its left or right edge, with where they reach, and the scroll
// areas whose content does.
QStringList widgetsPastTheEdge(const QWidget *window)
{
    QStringList found;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->isWindow())
            continue;
        const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (box.left() < 0 || box.right() >= window->width())
            found << QStringLiteral("%1 at %2..%3").arg(pathUnder(window, widget)).arg(box.left()).arg(box.right());
        // A list or scroll area whose content is wider than itself hides the rest beyond its edge.
        const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
        if (area && area->horizontalScrollBar()->maximum() > 0)
            found << pathUnder(window, widget) + QStringLiteral(" scrolls sideways");
    }
    return found;
}

// The one-line labels of `window` shown too narrow for their text that cut it off without an ellipsis.
QStringList labelsClipped(const QWidget *window)
{
    QStringList found;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        const auto *themed = qobject_cast<const ThemedLabel *>(label);
        if (!label->isVisible() || label->wordWrap() || (themed && themed->isElided()))
            continue;
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            found << pathUnder(window, label);
    }
    return found;
}

// What does not fit in `window`: widgets past its edges and labels that clip their text.
QStringList whatDoesNotFit(const QWidget *window)
{
    return widgetsPastTheEdge(window) + labelsClipped(window);
}

// A name of 200 characters with no place to break a line but between its ideographs.
QString longName(const QString &stem)
{
    return stem.repeated(200 / int(stem.size()) + 1).left(200);
}

} // namespace

Q_DECLARE_METATYPE(MarkupTarget)
Q_DECLARE_METATYPE(ImageSource)

class OutsideTextTest : public QObject
{
    Q_OBJECT

private:
    FixtureBackendProcess m_backend;
    BffTestStores m_stores;
    QStringList m_uncaught;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ThemeManager> m_theme;
    std::vector<Subscription> m_watching;
    SystemServices m_savedServices;
    std::unique_ptr<SignInWindow> m_window;
    std::unique_ptr<HomePage> m_home;

    void signInAs(const QString &email)
    {
        QVERIFY(outcomeOf(BffService::instance()->login(email, FixtureBackendProcess::demoPassword)).ok());
    }

    void addAccountWithPlan(const QString &planName, const QString &email = markupEmail)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        m_backend.control("POST", QStringLiteral("/__fixture/users"),
                          Json{{"email", email.toStdString()},
                               {"subscription", Json{{"plan_id", "2"},
                                                     {"plan_name", planName.toStdString()},
                                                     {"expires_at", now + 30 * 24 * 3600},
                                                     {"traffic_limit_bytes", int64_t{300} << 30},
                                                     {"traffic_used_bytes", int64_t{12} << 30},
                                                     {"status", "active"}}}});
    }

    // The sign-in screen after the backend refused a sign-in with `message`: its error text.
    QLabel *showSignInError(const QString &message)
    {
        m_backend.addFault(
            Json{{"path", "/v3/client/auth/login"},
                 {"status", 400},
                 {"body", Json{{"error", Json{{"code", "REFUSED"}, {"message", message.toStdString()}}}}}});
        auto *screen = new LoginScreen([] {});
        m_window = std::make_unique<SignInWindow>(screen);
        QSignalSpy finished(screen, &LoginScreen::attemptFinished);
        typeInto(screen, QStringLiteral("email"), FixtureBackendProcess::demoEmail);
        typeInto(screen, QStringLiteral("password"), FixtureBackendProcess::demoPassword);
        clickOn(screen, QStringLiteral("loginButton"));
        if (!finished.wait(15000))
            return nullptr;
        return childNamed<QLabel>(screen, QStringLiteral("loginErrorText"));
    }

    // The home shell of an account whose plan is called `planName`: the account card's plan name.
    QLabel *showPlanName(const QString &planName)
    {
        addAccountWithPlan(planName);
        signInAs(markupEmail);
        openHome(1200);
        auto *card = m_home->findChild<TamskCloudStatusCard *>();
        if (!QTest::qWaitFor([card] { return card->bodyKind() == QStringLiteral("subscription"); }, 15000))
            return nullptr;
        return m_home->findChild<QLabel *>(QStringLiteral("planName"));
    }

    void openHome(int width)
    {
        m_container->notifier(viewSizeProvider).setState(ViewSize{double(width), 800});
        m_home = std::make_unique<HomePage>(*m_container, nullptr);
        m_home->resize(width, 800);
        m_home->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_home.get()));
    }

    // What does not fit in the home shell once the widget named `shown` shows and the layouts have settled (a page
    // shown again lays itself out for the new width on the event loop's next turns).
    QStringList whatDoesNotFitOnce(const QString &shown)
    {
        const bool showing = QTest::qWaitFor(
            [&] {
                const auto *widget = m_home->findChild<QWidget *>(shown);
                return widget && widget->isVisible();
            },
            15000);
        if (!showing)
            return {shown + QStringLiteral(" never showed")};
        // The layout settles a few event-loop turns after a resize; what still does not fit then is the answer.
        QStringList misfits;
        const bool fits = QTest::qWaitFor(
            [&] {
                misfits = whatDoesNotFit(m_home.get());
                return misfits.isEmpty();
            },
            10000);
        return fits ? QStringList{} : misfits;
    }

    // Shows every page the shell's navigation offers, one after the other.
    void visitEveryPage()
    {
        auto *rail = m_home->findChild<QListWidget *>(QStringLiteral("navigationRail"));
        QVERIFY(rail && rail->count() > 0);
        for (int row = 0; row < rail->count(); ++row)
            QTest::mouseClick(rail->viewport(), Qt::LeftButton, {}, rail->visualItemRect(rail->item(row)).center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        // The sign-out clears the operating system's proxy: never the machine's own here.
        setProxyClient(nullptr);
        QVERIFY(m_backend.start());
        setUncaughtErrorSink([this](std::exception_ptr error) { m_uncaught << errorText(error); });
        m_savedServices = systemControllerExt().services();
    }

    void init()
    {
        m_backend.reset();
        m_stores = resetBffClientState(endpointsOf(m_backend.baseUrl()));
        setSignInTheme(false);
        m_uncaught.clear();
        m_container = std::make_unique<ProviderContainer>();
        appController().setContainer(m_container.get());
        m_container->notifier(initProvider).setState(true);
        m_container->notifier(networkSettingProvider).update([](const NetworkProps &props) {
            return props.copyWith([](NetworkProps &next) { next.systemProxy = false; });
        });
        m_watching.push_back(m_container->listen(appSettingProvider, [](const AppSettingProps &) {}));
        m_watching.push_back(m_container->listen(currentPageLabelProvider, [](PageLabel) {}));
        m_watching.push_back(m_container->listen(networkSettingProvider, [](const NetworkProps &) {}));
        m_watching.push_back(m_container->listen(patchKelvoConfigProvider, [](const KelvoConfig &) {}));
        m_theme = std::make_unique<ThemeManager>(*m_container, false);
    }

    void cleanup()
    {
        QVERIFY2(m_uncaught.isEmpty(), qPrintable(m_uncaught.join(QLatin1Char('\n'))));
        debouncer().cancel(FunctionTag::updateStatus);
        systemControllerExt().services() = m_savedServices;
        globalState().setFeedbackSurface(nullptr);
        setSignInNavigator(nullptr);
        m_window.reset();
        m_home.reset();
        m_theme.reset();
        m_watching.clear();
        appController().detach();
        m_container.reset();
    }

    void cleanupTestCase()
    {
        setUncaughtErrorSink({});
    }

    void markupFromTheBackendShowsAsTyped_data()
    {
        QTest::addColumn<MarkupTarget>("target");
        QTest::addColumn<ImageSource>("source");
        const std::pair<const char *, MarkupTarget> targets[] = {{"sign-in error", MarkupTarget::signInError},
                                                                 {"plan name", MarkupTarget::planName}};
        const std::pair<const char *, ImageSource> sources[] = {
            {"picture", ImageSource::picture}, {"fifo", ImageSource::fifo}, {"/dev/zero", ImageSource::endlessDevice}};
        for (const auto &[targetName, target] : targets)
            for (const auto &[sourceName, source] : sources)
                QTest::addRow("%s, %s", targetName, sourceName) << target << source;
    }

    void markupFromTheBackendShowsAsTyped()
    {
        QFETCH(MarkupTarget, target);
        QFETCH(ImageSource, source);
        TempFolder folder;
        QVERIFY(folder.isValid());
        std::optional<WatchedFifo> fifo;
        QString file;
        switch (source) {
        case ImageSource::picture: {
            QImage picture(kPictureSide, kPictureSide, QImage::Format_RGB32);
            picture.fill(Qt::red);
            file = folder.filePath(QStringLiteral("picture.png"));
            QVERIFY(picture.save(file));
            break;
        }
        case ImageSource::fifo:
            fifo.emplace(folder.filePath(QStringLiteral("fifo")));
            QVERIFY(fifo->isValid());
            file = fifo->path();
            break;
        case ImageSource::endlessDevice:
            file = QStringLiteral("/dev/zero");
            break;
        }
        const QString text =
            (target == MarkupTarget::signInError ? QStringLiteral("登录失败") : QStringLiteral("标准版")) +
            QStringLiteral("<img src=\"%1\">").arg(file);

        const AddressSpaceCap cap(kAddressSpaceHeadroom);
        QVERIFY(cap.isApplied());
        QLabel *label = target == MarkupTarget::signInError ? showSignInError(text) : showPlanName(text);
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), text);
        // Laid out and painted as the window shows it.
        label->window()->grab();
        QVERIFY2(label->sizeHint().height() < kPictureSide / 2,
                 qPrintable(QString::number(label->sizeHint().height())));
        QVERIFY2(label->height() < kPictureSide / 2, qPrintable(QString::number(label->height())));
        if (fifo)
            QCOMPARE(fifo->readers(), 0);
    }

    void everyLabelOfTheSignInScreensIsPlainText()
    {
        // The sign-in screen with the backend's error on it.
        QVERIFY(showSignInError(QStringLiteral("登录失败")));
        QStringList notPlain = labelsNotPlain(&m_window->window);
        for (QWidget *screen :
             {static_cast<QWidget *>(new RegisterScreen), static_cast<QWidget *>(new ForgotPasswordScreen),
              static_cast<QWidget *>(new LoginPage), static_cast<QWidget *>(new AboutView(*m_container)),
              static_cast<QWidget *>(new DeveloperView(*m_container))}) {
            m_window = std::make_unique<SignInWindow>(screen);
            notPlain << labelsNotPlain(&m_window->window);
        }
        // The start-up error screen shows what broke the stored data.
        const InitErrorScreen initError(QStringLiteral("FormatException: <b>broken</b>"), QStringLiteral("#0 main"));
        notPlain << labelsNotPlain(&initError);
        QVERIFY2(notPlain.isEmpty(), qPrintable(notPlain.join(QLatin1Char('\n'))));
    }

    void everyLabelOfTheHomeShellsPagesIsPlainText_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("desktop") << 1200;
        QTest::newRow("mobile") << 400;
    }

    void everyLabelOfTheHomeShellsPagesIsPlainText()
    {
        QFETCH(int, width);
        m_container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.openLogs = true; });
        });
        signInAs(FixtureBackendProcess::demoEmail);
        openHome(1200);
        visitEveryPage();
        // The pages have what the backend sends: the account card its plan, the purchase page its plans.
        auto *card = m_home->findChild<TamskCloudStatusCard *>();
        QTRY_COMPARE_WITH_TIMEOUT(card->bodyKind(), QStringLiteral("subscription"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_home->findChild<QWidget *>(QStringLiteral("planCard_2")), 15000);
        m_container->notifier(viewSizeProvider).setState(ViewSize{double(width), 800});
        m_home->resize(width, 800);
        const QStringList notPlain = labelsNotPlain(m_home.get());
        QVERIFY2(notPlain.isEmpty(), qPrintable(notPlain.join(QLatin1Char('\n'))));
    }

    void longNamesStayInsideTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("resizedTo");
        QTest::newRow("mobile, then desktop") << 400 << 1200;
        QTest::newRow("desktop, then mobile") << 1200 << 400;
    }

    // The dashboard (account card, centre, lines), the profile, the purchase page and the order history with names of
    // 200 characters, at one width and again after the window took the other: nothing is pushed past the window's
    // edge, and a name too long for its place is cut with an ellipsis.
    void longNamesStayInsideTheWindow()
    {
        QFETCH(int, width);
        QFETCH(int, resizedTo);
        const QString planName = longName(QStringLiteral("超长套餐名称UltraPremiumGlobal"));
        const QString email =
            longName(QStringLiteral("verylongaccountname")).left(188) + QStringLiteral("@example.com");
        addAccountWithPlan(planName, email);
        // Two plans: the page offers a choice of plans only between several.
        Json plans = Json::array();
        for (const auto &[id, name] :
             {std::pair{1, longName(QStringLiteral("入门Basic基础版Starter"))}, std::pair{2, planName}})
            plans.push_back(Json{{"id", id},
                                 {"name", name.toStdString()},
                                 {"month_price", 1500 + 1000 * id},
                                 {"year_price", 15000 + 10000 * id},
                                 {"transfer_enable", int64_t{100 * id} << 30}});
        m_backend.applySettings(Json{{"plans", plans}});
        signInAs(email);
        QVERIFY(outcomeOf(BffService::instance()->createOrder(QStringLiteral("10"), QStringLiteral("month"),
                                                              QStringLiteral("2")))
                    .ok());
        // The service's group with a long line chosen and, among its members, a group of a long name.
        const QString line = longName(QStringLiteral("香港HongKong高速专线Premium"));
        const QString group = longName(QStringLiteral("自动选择AutoSelectGroup"));
        Group velmora;
        velmora.name = QStringLiteral("Velmora");
        velmora.type = GroupType::Selector;
        velmora.all = {Proxy{.name = group, .type = QStringLiteral("URLTest")},
                       Proxy{.name = line, .type = QStringLiteral("Http")}};
        velmora.now = line;
        Group automatic;
        automatic.name = group;
        automatic.type = GroupType::URLTest;
        automatic.all = {Proxy{.name = line, .type = QStringLiteral("Http")}};
        automatic.now = line;
        m_container->notifier(coreStatusProvider).setState(CoreStatus::connected);
        m_container->notifier(groupsProvider).setState(QList<Group>{velmora, automatic});

        openHome(width);
        auto *card = m_home->findChild<TamskCloudStatusCard *>();
        QTRY_COMPARE_WITH_TIMEOUT(card->bodyKind(), QStringLiteral("subscription"), 15000);
        QCOMPARE(m_home->findChild<QLabel *>(QStringLiteral("planName"))->text(), planName);
        QStringList misfits = whatDoesNotFitOnce(QStringLiteral("dashboardProxiesSection"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
        appController().toPage(PageLabel::profile);
        misfits = whatDoesNotFitOnce(QStringLiteral("profileEmail"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
        appController().toPage(PageLabel::purchase);
        misfits = whatDoesNotFitOnce(QStringLiteral("planCard_2"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
        auto *orders = m_home->findChild<QAbstractButton *>(QStringLiteral("orderHistoryAction"));
        QVERIFY(orders);
        orders->click();
        misfits = whatDoesNotFitOnce(QStringLiteral("orderList"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));

        // The other width, each page again from the last one shown.
        m_container->notifier(viewSizeProvider).setState(ViewSize{double(resizedTo), 800});
        m_home->resize(resizedTo, 800);
        misfits = whatDoesNotFitOnce(QStringLiteral("orderList"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
        const QList<QAbstractButton *> backButtons =
            m_home->findChildren<QAbstractButton *>(QStringLiteral("backButton"));
        const auto shownBack = std::find_if(backButtons.begin(), backButtons.end(),
                                            [](const QAbstractButton *button) { return button->isVisible(); });
        QVERIFY(shownBack != backButtons.end());
        (*shownBack)->click();
        misfits = whatDoesNotFitOnce(QStringLiteral("planCard_2"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
        appController().toPage(PageLabel::profile);
        misfits = whatDoesNotFitOnce(QStringLiteral("profileEmail"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
        appController().toPage(PageLabel::dashboard);
        misfits = whatDoesNotFitOnce(QStringLiteral("dashboardProxiesSection"));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
    }
};

ORVANE_QTEST_MAIN(tst_outside_text, OutsideTextTest)
#include "tst_outside_text.moc"
