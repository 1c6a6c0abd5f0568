// The account pages offscreen against the fixture backend: the profile page's load (account, empty e-mail, failure,
// no answer, a refused session the sign-in side keeps, a page gone before the answer), its password form (checks,
// refused and accepted changes), the about page's five-tap gesture on a hand-driven clock, the developer options
// (entries, switch, logs test, the way from the account card and on to the developer sign-in), and grabs of the
// three pages in both themes at 400 and 1,200 pixels.

#include "app/app_controller.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "common/error_text.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_id.h"
#include "manager/window_feedback.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/about/about_view.h"
#include "screens/about/developer_mode_detector.h"
#include "screens/account/account_status_card.h"
#include "screens/account/profile_view.h"
#include "screens/developer/developer_view.h"
#include "screens/shell/home_page.h"
#include "screens/shell/navigation_selection.h"
#include "services/bff_test_support.h"
#include "services/fixture_backend_process.h"
#include "sign_in_test_support.h"
#include "support/accessibility_tree.h"
#include "support/grabs.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "widgets/busy_button.h"
#include "widgets/center_error_overlay.h"
#include "widgets/fake_notice_timers.h"
#include "widgets/list_controls.h"
#include "widgets/list_item.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

// The fixture backend's demo account, used by signIn unless another password is passed.
const QString accountEmail = FixtureBackendProcess::demoEmail;
const QString accountPassword = FixtureBackendProcess::demoPassword;

// Empty when the snack bar is missing or hidden, so comparing with an empty string passes when no
// notice shows.
QString snackText(const QWidget *page)
{
    auto *snack = childNamed<QLabel>(page, QStringLiteral("snackBar"));
    return snack && snack->isVisible() ? snack->text() : QString();
}

// Texts of every label in the window's first centred error overlay while it is visible; an empty
// list means no overlay is on screen.
QStringList overlayTexts(const QWidget &window)
{
    QStringList texts;
    if (auto *overlay = window.findChild<CenterErrorOverlay *>(); overlay && overlay->isVisible())
        for (const QLabel *label : overlay->findChildren<QLabel *>())
            texts << label->text();
    return texts;
}

// Titles of the list items whose object names end in Entry, in findChildren order; the first label
// found in each item is taken as its title.
QStringList entryTitles(const QWidget *page)
{
    QStringList titles;
    for (const ListItem *item : page->findChildren<ListItem *>())
        if (item->objectName().endsWith(QStringLiteral("Entry")))
            titles << item->findChild<QLabel *>()->text();
    return titles;
}

} // namespace

class AccountPagesTest : public QObject
{
    Q_OBJECT

private:
    FixtureBackendProcess backend;
    BffTestStores stores;
    // Texts of the exceptions handed to the uncaught-error sink; cleanup fails the test if any
    // arrived.
    QStringList uncaught;
    std::unique_ptr<ProviderContainer> container;
    // Listeners that keep cells built for the whole test; cleared in cleanup before the container
    // goes.
    std::vector<Subscription> watching;

    void signIn(const QString &password = accountPassword)
    {
        QVERIFY(outcomeOf(BffService::instance()->login(accountEmail, password)).ok());
    }
    bool developerMode() const
    {
        return container->read(appSettingProvider).developerMode;
    }
    // A profile page in a window, its first load ended.
    ProfileView *openProfile(SignInWindow &window)
    {
        // The navigator's current page is the root the window was built with, so the cast holds
        // only when that root is a ProfileView. Returns null when no loadEnded arrives within ten
        // seconds, and callers check for that.
        auto *profile = static_cast<ProfileView *>(window.navigator->currentPage());
        QSignalSpy ended(profile, &ProfileView::loadEnded);
        if (!ended.wait(10000))
            return nullptr;
        return profile;
    }
    void fillPasswordForm(const QWidget *page, const QString &current, const QString &next, const QString &confirmation)
    {
        typeInto(page, QStringLiteral("currentPassword"), current);
        typeInto(page, QStringLiteral("newPassword"), next);
        typeInto(page, QStringLiteral("confirmPassword"), confirmation);
    }

private Q_SLOTS:
    // Once for the class: the Chinese catalogue the compared texts are written in, the backend
    // process, and a sink that keeps the text of each uncaught exception.
    void initTestCase()
    {
        AppLocalizations::load(LocaleId(QStringLiteral("zh"), QStringLiteral("CN")));
        QVERIFY(backend.start());
        setUncaughtErrorSink([this](std::exception_ptr error) { uncaught << errorText(error); });
    }

    // Before each test: the backend reset, client stores pointed at its endpoints, the light
    // theme, and a fresh container the app controller reads. The listener keeps the app settings
    // cell built, so developerMode reads what earlier steps wrote.
    void init()
    {
        backend.reset();
        stores = resetBffClientState(endpointsOf(backend.baseUrl()));
        setSignInTheme(false);
        uncaught.clear();
        container = std::make_unique<ProviderContainer>();
        appController().setContainer(container.get());
        watching.push_back(container->listen(appSettingProvider, [](const AppSettingProps &) {}));
    }

    // The feedback surface is cleared because the window it was built over is gone. Listeners end
    // and the controller detaches before the container is destroyed.
    void cleanup()
    {
        QVERIFY2(uncaught.isEmpty(), qPrintable(uncaught.join(QLatin1Char('\n'))));
        globalState().setFeedbackSurface(nullptr);
        watching.clear();
        appController().detach();
        container.reset();
    }

    void cleanupTestCase()
    {
        setUncaughtErrorSink({});
    }

    // The profile page loads the signed-in account and shows its e-mail.
    void theProfileShowsTheAccountsEmail()
    {
        signIn();
        SignInWindow window(new ProfileView(*container));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        QCOMPARE(profile->body(), ProfileView::Body::account);
        QCOMPARE(childNamed<QLabel>(profile, QStringLiteral("profileEmail"))->text(), accountEmail);
        // The chat entry opens the home shell's customer-service overlay.
        QTest::mouseClick(childNamed(profile, QStringLiteral("customerServiceEntry")), Qt::LeftButton);
        QVERIFY(container->read(customerServiceVisibleProvider));
    }

    // The fault answers the me request with an empty e-mail. The page still shows the account
    // body, but its e-mail label reads the not-signed-in text.
    void anAccountWithoutEmailIsNotSignedIn()
    {
        signIn();
        backend.addFault(Json{{"path", "/v3/client/me"},
                              {"status", 200},
                              {"body", Json{{"id", 7}, {"email", ""}, {"nickname", ""}, {"balance", 0}}}});
        SignInWindow window(new ProfileView(*container));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        QCOMPARE(profile->body(), ProfileView::Body::account);
        QCOMPARE(childNamed<QLabel>(profile, QStringLiteral("profileEmail"))->text(), QStringLiteral("未登录"));
    }

    // Each fault hits the me request once, so the retry gets a normal answer. Only the server
    // error pins the full text; the other rows check only the prefix.
    void aFailedOrSilentLoadEndsInTheErrorWithItsRetry_data()
    {
        QTest::addColumn<Json>("fault");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server error") << Json{{"path", "/v3/client/me"}, {"status", 500}, {"times", 1}}
                                      << QStringLiteral("加载失败: ") + UserFacingTexts::serverBusy;
        QTest::newRow("no answer") << Json{{"path", "/v3/client/me"}, {"hang", true}, {"times", 1}} << QString();
        // The sign-in side asks again, is answered and keeps the session: the page must not wait for nothing.
        QTest::newRow("refused once") << Json{{"path", "/v3/client/me"}, {"status", 401}, {"times", 1}} << QString();
    }

    void aFailedOrSilentLoadEndsInTheErrorWithItsRetry()
    {
        QFETCH(Json, fault);
        QFETCH(QString, shown);
        signIn();
        backend.addFault(fault);
        auto *page = new ProfileView(*container);
        // A short timeout lets the hanging row reach the error body well within openProfile's
        // ten-second wait.
        page->setLoadTimeout(std::chrono::milliseconds(800));
        SignInWindow window(page);
        // Right after construction the request is still out, so the page shows its loading body.
        QCOMPARE(page->body(), ProfileView::Body::loading);
        QVERIFY(openProfile(window));
        QCOMPARE(page->body(), ProfileView::Body::error);
        const QString text = childNamed<QLabel>(page, QStringLiteral("profileLoadError"))->text();
        QVERIFY2(text.startsWith(QStringLiteral("加载失败: ")) && !hasDevJargon(text), qPrintable(text));
        if (!shown.isEmpty())
            QCOMPARE(text, shown);
        // The token survives every row, including the refused one.
        QVERIFY(QCoro::waitFor(BffService::instance()->getToken()).has_value());
        // The retry loads the account.
        QSignalSpy ended(page, &ProfileView::loadEnded);
        clickOn(page, QStringLiteral("profileRetry"));
        QVERIFY(ended.wait(10000));
        QCOMPARE(page->body(), ProfileView::Body::account);
    }

    // The window and its page are destroyed while the me request is held for 600 ms. The late
    // answer must raise no uncaught error, which cleanup checks.
    void aPageGoneBeforeTheAnswerChangesNothing()
    {
        signIn();
        backend.addFault(Json{{"path", "/v3/client/me"}, {"delay_ms", 600}, {"times", 1}});
        {
            SignInWindow window(new ProfileView(*container));
            // Waits until the held request has reached the backend, so the page is surely waiting
            // when it goes.
            QTRY_COMPARE(requestsTo(backend, "GET", "/v3/client/me"), 1);
        }
        // The late answer arrives with no page left; a request after it ends after it.
        QVERIFY(outcomeOf(BffService::instance()->fetchMe()).ok());
        // One pass of the event loop lets work queued for the gone page run before cleanup checks.
        QTest::qWait(0);
    }

    // Each row breaks one rule of the form and expects its own snack text.
    void theFormsChecksStopBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no current") << ""
                                    << "abcdefgh"
                                    << "abcdefgh"
                                    << "请输入当前密码";
        QTest::newRow("no new") << accountPassword << ""
                                << "abcdefgh"
                                << "请填写新密码与确认密码";
        QTest::newRow("spaces only") << accountPassword << "    "
                                     << "    "
                                     << "请填写新密码与确认密码";
        QTest::newRow("seven") << accountPassword << "abcdefg"
                               << "abcdefg"
                               << "新密码长度需至少8位";
        QTest::newRow("different") << accountPassword << "abcdefgh"
                                   << "abcdefgi"
                                   << "两次输入的密码不一致";
    }

    // A refused form sends no update request and never enters the saving state.
    void theFormsChecksStopBeforeAnyRequest()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QFETCH(QString, shown);
        signIn();
        SignInWindow window(new ProfileView(*container));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        fillPasswordForm(profile, current, next, confirmation);
        clickOn(profile, QStringLiteral("savePassword"));
        QCOMPARE(snackText(profile), shown);
        QCOMPARE(requestsTo(backend, "POST", "/v3/client/user/update"), 0);
        QVERIFY(!profile->isSaving());
    }

    void theChecksPassAtEightAndTrimOnlyTheNewPassword_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::newRow("eight") << "x"
                               << "abcdefgh"
                               << "abcdefgh";
        QTest::newRow("spaces as current") << "   "
                                           << "abcdefgh"
                                           << "abcdefgh";
        QTest::newRow("trailing space") << "x"
                                        << "abcdefgh "
                                        << "abcdefgh";
    }

    // passwordFormRefusal is called the way these rows expect the page to call it: the new
    // password and its confirmation trimmed, the current one as typed. Every row must pass. In the
    // trailing-space row, trimming makes the two equal; in the spaces-as-current row, three spaces
    // are non-empty as typed.
    void theChecksPassAtEightAndTrimOnlyTheNewPassword()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QCOMPARE(ProfileView::passwordFormRefusal(current, next.trimmed(), confirmation.trimmed()), std::nullopt);
    }

    void aRefusedChangeShowsTheUserFacingTextAndKeepsTheForm()
    {
        signIn();
        SignInWindow window(new ProfileView(*container));
        // Without a feedback surface the refusal would have nowhere to show its overlay.
        globalState().setFeedbackSurface(new WindowFeedback(window.navigator));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        // Spaces only as the current password go as typed, and the backend refuses them.
        fillPasswordForm(profile, QStringLiteral("   "), QStringLiteral("new-secret-1"),
                         QStringLiteral("new-secret-1"));
        QSignalSpy ended(profile, &ProfileView::passwordChangeEnded);
        clickOn(profile, QStringLiteral("savePassword"));
        // Right after the click the form is saving and its button is disabled, before any answer
        // arrives.
        QVERIFY(profile->isSaving());
        QVERIFY(!childNamed<BusyButton>(profile, QStringLiteral("savePassword"))->isEnabled());
        QVERIFY(ended.wait(10000));
        // The last request's body shows the spaces went out unchanged as old_password.
        const Json sent = Json::parse(backend.requests().back().value("body", std::string("{}")));
        QCOMPARE(QString::fromStdString(sent.value("old_password", std::string())), QStringLiteral("   "));
        QVERIFY2(overlayTexts(window.window).contains(QStringLiteral("旧密码有误")),
                 qPrintable(overlayTexts(window.window).join('|')));
        QCOMPARE(childNamed<QLineEdit>(profile, QStringLiteral("newPassword"))->text(), QStringLiteral("new-secret-1"));
        QVERIFY(!profile->isSaving());
        QVERIFY(childNamed<BusyButton>(profile, QStringLiteral("savePassword"))->isEnabled());
        // The old password still signs in, so the refused change altered nothing.
        QVERIFY(outcomeOf(BffService::instance()->login(accountEmail, accountPassword)).ok());
    }

    void anAcceptedChangeEmptiesTheFormAndKeepsAStillValidSession()
    {
        signIn();
        SignInWindow window(new ProfileView(*container));
        globalState().setFeedbackSurface(new WindowFeedback(window.navigator));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        // The new password typed with a trailing space equals its confirmation.
        fillPasswordForm(profile, accountPassword, QStringLiteral("new-secret-1 "), QStringLiteral("new-secret-1"));
        QSignalSpy ended(profile, &ProfileView::passwordChangeEnded);
        clickOn(profile, QStringLiteral("savePassword"));
        // The success snack appears before passwordChangeEnded, so it is polled for first.
        QTRY_COMPARE(snackText(profile), QStringLiteral("密码修改成功，请重新登录"));
        // All three fields are emptied after an accepted change.
        for (const char *name : {"currentPassword", "newPassword", "confirmPassword"})
            QCOMPARE(childNamed<QLineEdit>(profile, QString::fromLatin1(name))->text(), QString());
        // The sign-in side asks the backend again, which still accepts the token: the session stays.
        QVERIFY(ended.wait(10000));
        QVERIFY(QCoro::waitFor(BffService::instance()->getToken()).has_value());
        // The page is not left, and no error overlay shows.
        QCOMPARE(window.navigator->currentPage(), profile);
        QVERIFY(overlayTexts(window.window).isEmpty());
        // The new password, without its trailing space, now signs in.
        QVERIFY(outcomeOf(BffService::instance()->login(accountEmail, QStringLiteral("new-secret-1"))).ok());
    }

    void theAboutEntryOpensTheAboutPage()
    {
        signIn();
        SignInWindow window(new ProfileView(*container));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        QTest::mouseClick(childNamed(profile, QStringLiteral("aboutEntry")), Qt::LeftButton);
        QTRY_VERIFY(window.navigator->currentPage()->objectName() == QStringLiteral("aboutView"));
    }

    // What assistive technology reads on the profile and about pages: the chat and about entries as buttons named
    // by their titles, no button unnamed, no markup or icon glyph in a name or description.
    void theProfileAndAboutPagesReadAsTheyLook()
    {
        signIn();
        SignInWindow window(new ProfileView(*container));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        // The tree is read from the whole window, so the navigator's parts are checked together
        // with the page.
        QList<AccessibleNode> tree = accessibleTree(&window.window);
        const std::optional<AccessibleNode> chat =
            accessibleNode(tree, QAccessible::Button, QStringLiteral("在线客服"));
        QVERIFY2(chat, qPrintable(describeAccessibleTree(tree)));
        QCOMPARE(chat->interface->text(QAccessible::Description), QStringLiteral("遇到问题可联系人工客服"));
        QVERIFY(accessibleNode(tree, QAccessible::Button, QStringLiteral("关于")));
        QCOMPARE(unnamedButtons(tree), QStringList());
        QCOMPARE(markedUpTexts(tree).join(QLatin1Char('\n')), QString());

        QTest::mouseClick(childNamed(profile, QStringLiteral("aboutEntry")), Qt::LeftButton);
        QTRY_VERIFY(window.navigator->currentPage()->objectName() == QStringLiteral("aboutView"));
        // The tree is read only after the navigator's animation has ended, so the about page is
        // the one in place.
        QTRY_VERIFY(!window.navigator->isAnimating());
        tree = accessibleTree(window.navigator->currentPage());
        QCOMPARE(unnamedButtons(tree), QStringList());
        QCOMPARE(markedUpTexts(tree).join(QLatin1Char('\n')), QString());
    }

    // Typed passwords do not wait behind a page that is left: coming back finds the fields empty and their text
    // hidden. A window that only goes away (to the tray) leaves them as they were.
    void leavingTheProfileEmptiesThePasswordFields()
    {
        signIn();
        SignInWindow window(new ProfileView(*container));
        ProfileView *profile = openProfile(window);
        QVERIFY(profile);
        const auto typed = [profile] {
            QStringList texts;
            for (const char *name : {"currentPassword", "newPassword", "confirmPassword"})
                texts << childNamed<QLineEdit>(profile, QString::fromLatin1(name))->text();
            return texts;
        };
        fillPasswordForm(profile, QStringLiteral("typed-now"), QStringLiteral("typed-new-1"),
                         QStringLiteral("typed-new-1"));
        clickOn(profile, QStringLiteral("currentPasswordVisibility"));
        auto *current = childNamed<QLineEdit>(profile, QStringLiteral("currentPassword"));
        QCOMPARE(current->echoMode(), QLineEdit::Normal);

        // Hiding and showing the top-level window stands for sending it to the tray.
        window.window.hide();
        window.window.show();
        QCOMPARE(typed(), (QStringList{QStringLiteral("typed-now"), QStringLiteral("typed-new-1"),
                                       QStringLiteral("typed-new-1")}));

        // The home shell shows another page, then this one again.
        window.navigator->hide();
        window.navigator->show();
        QCOMPARE(typed(), (QStringList{QString(), QString(), QString()}));
        QCOMPARE(current->echoMode(), QLineEdit::Password);
    }

    // pausesMs holds the gaps between taps after the first one. Four gaps of 999 ms make five taps
    // and one enable. A 1,000 ms gap before the fifth tap gives none. Nine gaps of 100 ms make ten
    // taps and two enables, one for each five.
    void fiveQuickTapsEnableDeveloperMode_data()
    {
        QTest::addColumn<QList<int>>("pausesMs");
        QTest::addColumn<int>("enabled");
        QTest::newRow("five quick") << QList<int>{999, 999, 999, 999} << 1;
        QTest::newRow("four, a pause, one more") << QList<int>{100, 100, 100, 1000} << 0;
        QTest::newRow("ten quick") << QList<int>(9, 100) << 2;
    }

    void fiveQuickTapsEnableDeveloperMode()
    {
        QFETCH(QList<int>, pausesMs);
        QFETCH(int, enabled);
        // The page's timers run on this hand-driven clock, so the gaps come from advance, not from
        // real time.
        FakeNoticeTimers::Clock clock;
        auto *about = new AboutView(*container, std::make_unique<FakeNoticeTimers>(clock));
        SignInWindow window(about);
        QSignalSpy enables(about, &AboutView::developerModeEnabled);
        auto *detector = about->findChild<DeveloperModeDetector *>();
        // The first tap, before any gap.
        QTest::mouseClick(detector, Qt::LeftButton);
        for (const int pause : pausesMs) {
            clock.advance(std::chrono::milliseconds(pause));
            QTest::mouseClick(detector, Qt::LeftButton);
        }
        QCOMPARE(enables.count(), enabled);
        QCOMPARE(developerMode(), enabled > 0);
        QCOMPARE(noticeText(*window.notices), enabled > 0 ? QStringLiteral("开发者模式已启用。") : QString());
    }

    void theGestureAgainWhenAlreadyOnShowsTheNoticeAgain()
    {
        container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.developerMode = true; });
        });
        FakeNoticeTimers::Clock clock;
        auto *about = new AboutView(*container, std::make_unique<FakeNoticeTimers>(clock));
        SignInWindow window(about);
        auto *detector = about->findChild<DeveloperModeDetector *>();
        // tap is called directly, bypassing mouse events, and the page must still report the
        // setting as on.
        for (int tap = 0; tap < DeveloperModeDetector::tapsToEnable; ++tap)
            detector->tap();
        QVERIFY(developerMode());
        QCOMPARE(noticeText(*window.notices), QStringLiteral("开发者模式已启用。"));
        // Leaving the page cancels its pending timer.
        detector->tap();
        // The extra tap leaves exactly one timer on the fake clock, and deleting the page removes
        // it.
        QCOMPARE(clock.timers.size(), std::size_t(1));
        delete about;
        QVERIFY(clock.timers.empty());
    }

    // crashTestEnabled is global state read when the page is built, so each pass builds a fresh
    // page. When it is set, the crash test sits third in the list, between the logs test and clear
    // data.
    void theCrashTestIsOfferedOnlyBeforeInit()
    {
        for (const bool beforeInit : {true, false}) {
            globalState().crashTestEnabled = beforeInit;
            DeveloperView page(*container);
            QStringList expected{"消息测试", "日志测试", "清除数据", "修剪缓存", "BFF 登录"};
            if (beforeInit)
                expected.insert(2, QStringLiteral("崩溃测试"));
            QCOMPARE(entryTitles(&page), expected);
        }
    }

    void theDeveloperOptionsFollowTheSetting()
    {
        SignInWindow window(new DeveloperView(*container));
        QWidget *page = window.navigator->currentPage();
        // The switch is looked up again at each use instead of being held in a pointer.
        auto toggle = [page] { return page->findChild<CommonSwitch *>(QStringLiteral("itemSwitch")); };
        QVERIFY(!toggle()->isChecked());
        // The about page's gesture writes the same setting.
        container->notifier(appSettingProvider).update([](const AppSettingProps &props) {
            return props.copyWith([](AppSettingProps &next) { next.developerMode = true; });
        });
        QTRY_VERIFY(toggle() && toggle()->isChecked());
        // Clicking the switch turns the setting off again.
        QTest::mouseClick(toggle(), Qt::LeftButton);
        QVERIFY(!developerMode());
        // The message test.
        QTest::mouseClick(childNamed(page, QStringLiteral("messageTestEntry")), Qt::LeftButton);
        QCOMPARE(noticeText(*window.notices), QStringLiteral("这是一条消息。"));
    }

    void theLogsTestTwiceLeavesTheSecondRunsThousandLines()
    {
        // The listener keeps the logs cell built across both runs; the list holds at most 1,000
        // entries.
        Subscription logs = container->listen(logsProvider, [](const FixedList<Log> &) {});
        DeveloperView::addTestLogs(*container);
        const std::vector<Log> first = container->read(logsProvider).list();
        QCOMPARE(first.size(), std::size_t(1000));
        QVERIFY(first.front().payload.startsWith(QStringLiteral("[0]")));
        DeveloperView::addTestLogs(*container);
        const std::vector<Log> second = container->read(logsProvider).list();
        QCOMPARE(second.size(), std::size_t(1000));
        QSet<QString> firstPayloads;
        // No payload of the second run equals one of the first, so the second run replaced all
        // thousand lines. The first list starts at [0], and the second ends at [999].
        for (const Log &log : first)
            firstPayloads.insert(log.payload);
        for (const Log &log : second)
            QVERIFY(!firstPayloads.contains(log.payload));
        QVERIFY(second.back().payload.startsWith(QStringLiteral("[999]")));
    }

    void aCancelledClearingDoesNothing()
    {
        SignInWindow window(new DeveloperView(*container));
        globalState().setFeedbackSurface(new WindowFeedback(window.navigator));
        QTest::mouseClick(childNamed(window.navigator->currentPage(), QStringLiteral("clearDataEntry")),
                          Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = window.window.findChild<QWidget *>(QStringLiteral("commonDialog"))));
        QCOMPARE(childNamed<QLabel>(dialog, QStringLiteral("messageText"))->text(),
                 QStringLiteral("确定要清除所有数据？"));
        clickOn(dialog, QStringLiteral("cancelButton"));
        QTRY_VERIFY(!window.window.findChild<QWidget *>(QStringLiteral("commonDialog")));
        // Reading through the app controller gives the same settings as reading the container, so
        // the cancelled dialog changed nothing.
        QVERIFY(appController().ref().read(appSettingProvider) == container->read(appSettingProvider));
    }

    void theAccountCardLeadsToTheDeveloperOptionsAndOnToTheSignIn()
    {
        container->notifier(viewSizeProvider).setState(ViewSize{1200, 760});
        HomePage home(*container, nullptr);
        home.resize(1200, 760);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        auto *card = home.findChild<TamskCloudStatusCard *>();
        // Waits until the card knows whether a token is stored and has stopped fading, so the
        // button is there to click.
        QTRY_VERIFY(card->tokenKnown().has_value() && !card->isFading());
        clickOn(card, QStringLiteral("developerLoginButton"));
        // The developer pages open inside the dashboard's own navigator.
        Navigator *dashboard = home.builtPage(PageLabel::dashboard);
        QTRY_COMPARE(dashboard->currentPage()->objectName(), QStringLiteral("developerView"));
        QTRY_VERIFY(!dashboard->isAnimating());
        QTest::mouseClick(childNamed(dashboard->currentPage(), QStringLiteral("developerSignInEntry")), Qt::LeftButton);
        QTRY_COMPARE(dashboard->currentPage()->objectName(), QStringLiteral("loginPage"));
        // The profile entry of the navigation builds the profile page.
        selectNavigationItem(*container, PageLabel::profile);
        QTRY_VERIFY(home.builtPage(PageLabel::profile));
        QCOMPARE(home.builtPage(PageLabel::profile)->currentPage()->objectName(), QStringLiteral("profileView"));
    }

    // Four pages, two widths and two themes make sixteen rows.
    void grabsOfThePages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        for (const char *page : {"profile", "profile_error", "about", "developer"})
            for (const int width : {400, 1200})
                for (const bool dark : {false, true})
                    QTest::addRow("%s %d %s", page, width, dark ? "dark" : "light")
                        << QString::fromLatin1(page) << width << dark;
    }

    void grabsOfThePages()
    {
        // Grabs are saved to be looked at, never compared.
        ORVANE_GRABS_FOLDER(folder, "account-pages");
        QFETCH(QString, page);
        QFETCH(int, width);
        QFETCH(bool, dark);
        setSignInTheme(dark);
        signIn();
        // This fault has no count, so every me request fails and the error page stays for the
        // grab.
        if (page == QStringLiteral("profile_error"))
            backend.addFault(Json{{"path", "/v3/client/me"}, {"status", 500}});
        QWidget *root = page.startsWith(QStringLiteral("profile")) ? static_cast<QWidget *>(new ProfileView(*container))
                        : page == QStringLiteral("about")          ? static_cast<QWidget *>(new AboutView(*container))
                                                          : static_cast<QWidget *>(new DeveloperView(*container));
        SignInWindow window(root, width);
        // Only the profile pages load, so only they wait for their first load to end.
        if (page.startsWith(QStringLiteral("profile")))
            QVERIFY(openProfile(window));
        QVERIFY(QTest::qWaitForWindowExposed(&window.window));
        const QDir out(folder);
        QVERIFY(window.window.grab().save(
            out.filePath(QStringLiteral("%1_%2_%3.png").arg(page).arg(width).arg(dark ? "dark" : "light"))));
    }
};

ORVANE_QTEST_MAIN(tst_account_pages, AccountPagesTest)
#include "tst_account_pages.moc"
