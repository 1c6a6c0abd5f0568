// The feedback funnel over a window: one error overlay at a time, notices, message dialogs, and the safe-run funnel
// that reports through them.

#include "../core/core_test_support.h"
#include "app/global_state.h"
#include "app/guarded_zone.h"
#include "app/safe_run.h"
#include "app/stored_settings.h"
#include "common/preferences.h"
#include "common/secret_store_memory.h"
#include "l10n/app_localizations.h"
#include "manager/window_feedback.h"
#include "providers/loading_provider.h"
#include "providers/provider_container.h"
#include "services/user_facing_error.h"
#include "support/full_folder.h"
#include "support/task_outcome.h"
#include "support/test_registry.h"
#include "widgets/center_error_overlay.h"
#include "widgets/common_button.h"
#include "widgets/modal_overlay.h"
#include "widgets/status_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <stdexcept>

namespace {

// Counts only visible overlays, since a dismissed overlay can still exist as a hidden child. Tests
// that need it gone check findChildren separately.
QList<CenterErrorOverlay *> overlaysOf(QWidget *window)
{
    QList<CenterErrorOverlay *> shown;
    for (CenterErrorOverlay *overlay : window->findChildren<CenterErrorOverlay *>()) {
        if (overlay->isVisible())
            shown.append(overlay);
    }
    return shown;
}

QString messageOf(CenterErrorOverlay *overlay)
{
    return overlay->findChild<QLabel *>("errorMessage")->text();
}

// The text of the notice on screen in `window`; empty when none is.
QString shownNotice(QWidget *window)
{
    // StatusManager::of may give null for a window without one, in which case no notice is
    // reported.
    StatusManager *manager = StatusManager::of(window);
    const std::optional<CommonMessage> shown = manager ? manager->queue().shown() : std::nullopt;
    return shown ? shown->text : QString();
}

// The labels of the open dialog's actions, left to right.
QStringList dialogActionLabels(QWidget *window)
{
    // findChildren returns creation order, not screen order, so the buttons are sorted by their x
    // position in the window. A Cancel placed left of Confirm yields {"Cancel", "Confirm"}.
    QList<CommonButton *> buttons = window->findChild<QWidget *>("commonDialog")->findChildren<CommonButton *>();
    std::ranges::sort(buttons, {}, [window](QWidget *button) { return button->mapTo(window, QPoint()).x(); });
    QStringList labels;
    for (CommonButton *button : buttons)
        labels.append(button->text());
    return labels;
}

// Wraps a runtime_error with the given text in an exception_ptr, for the calls that take a stored
// error rather than a throw.
std::exception_ptr failure(const char *text)
{
    return std::make_exception_ptr(std::runtime_error(text));
}

// The co_return makes this a coroutine, so the throw is caught by the coroutine machinery and
// stored in the returned task instead of leaving the call. The failure surfaces only when the task
// is awaited.
QCoro::Task<int> failing(const char *text)
{
    throw std::runtime_error(text);
    co_return 0;
}

} // namespace

class FeedbackFunnelTest : public QObject
{
    Q_OBJECT

private:
    // The window owns the StatusManager, the WindowFeedback and every overlay, so resetting it in
    // cleanup deletes them all.
    std::unique_ptr<QWidget> window;
    // The window's surface, installed in the global state.
    WindowFeedback *feedback = nullptr;

private Q_SLOTS:
    void init()
    {
        // A fresh 800x600 window for every test. Its centre (400, 300) is what
        // oneErrorOverlayAtATime measures against.
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        new StatusManager(window.get());
        window->show();
        feedback = new WindowFeedback(window.get());
        // From here on, globalState routes notices, errors and dialogs to this window.
        globalState().setFeedbackSurface(feedback);
    }

    void cleanup()
    {
        // Cleared first, so no later call reaches a surface whose window is about to be deleted.
        globalState().setFeedbackSurface(nullptr);
        window.reset();
    }

    void oneErrorOverlayAtATime()
    {
        // The second message replaces the first rather than stacking. After processing events,
        // only one overlay is visible, and it shows the second text.
        globalState().showErrorNotifierMessage("第一条");
        globalState().showErrorNotifierMessage("第二条");
        QCoreApplication::processEvents();
        QCOMPARE(overlaysOf(window.get()).size(), 1);
        QCOMPARE(messageOf(feedback->errorOverlay()), QStringLiteral("第二条"));
        // Centred in the window.
        QWidget *card = feedback->errorOverlay()->card();
        const QRect area(card->mapTo(window.get(), QPoint()), card->size());
        // The card's centre must lie within 2 px of (400, 300) on each axis.
        QVERIFY(qAbs(area.center().x() - 400) <= 2 && qAbs(area.center().y() - 300) <= 2);

        QTest::mouseClick(feedback->errorOverlay()->findChild<QAbstractButton *>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(overlaysOf(window.get()).size(), 0);
        // Once closed, errorOverlay() gives null rather than a hidden overlay.
        QVERIFY(!feedback->errorOverlay());
    }

    void retryDismissesAndRetries()
    {
        int retries = 0;
        globalState().showErrorNotifierMessage("同步失败", [&] { ++retries; });
        QTest::mouseClick(feedback->errorOverlay()->findChild<QAbstractButton *>("retryButton"), Qt::LeftButton);
        // The retry callback runs at once inside the click, before the overlay has finished
        // hiding.
        QCOMPARE(retries, 1);
        QTRY_COMPARE(overlaysOf(window.get()).size(), 0);
    }

    void aRetryThatFailsAtOnceShowsTheNewError()
    {
        // The retry shows a new error from inside the click on the overlay being dismissed.
        globalState().showErrorNotifierMessage("同步失败", [] { globalState().showErrorNotifierMessage("又失败了"); });
        QTest::mouseClick(feedback->errorOverlay()->findChild<QAbstractButton *>("retryButton"), Qt::LeftButton);
        // One visible overlay with the new text, and later only one overlay object at all, so the
        // dismissed one is deleted rather than kept hidden.
        QTRY_COMPARE(overlaysOf(window.get()).size(), 1);
        QCOMPARE(messageOf(feedback->errorOverlay()), QStringLiteral("又失败了"));
        QTRY_COMPARE(window->findChildren<CenterErrorOverlay *>().size(), 1);
    }

    void errorsShowTheirUserFacingText()
    {
        LogCapture log;
        // A raw error text. The overlay must show userFacingErrorMessage's text instead, while the
        // log line records the source, the raw text and the shown text together.
        const std::exception_ptr error = failure("BFF_REQUEST_FAIL|500|https://api.example/me");
        globalState().showErrorNotifier(error, {}, "test.source");
        const QString text = userFacingErrorMessage(error);
        QCOMPARE(messageOf(feedback->errorOverlay()), text);
        QVERIFY(
            log.contains(LogLevel::warning,
                         "[APP] showErrorNotifier source=test.source raw=BFF_REQUEST_FAIL|500|https://api.example/me"
                         " user=" +
                             text));
    }

    void aFailedImportOfTheAccountConfigurationOffersARetry()
    {
        LogCapture log;
        int retries = 0;
        globalState().showBffImportError(failure("timeout"), "at import", [&] { ++retries; });
        // The shown text is this fixed message whatever the error, while the error text "timeout"
        // and the context "at import" go only to the log.
        QCOMPARE(messageOf(feedback->errorOverlay()), QStringLiteral("云端线路同步失败，请稍后重试"));
        QVERIFY(log.contains(LogLevel::warning, "[APP] BFF 导入失败: timeout"));
        QVERIFY(log.contains(LogLevel::warning, "[APP] at import"));
        QVERIFY(log.contains(LogLevel::warning, "[APP] showErrorNotifierMessage source=state.showBffImportError "
                                                "message=云端线路同步失败，请稍后重试"));
        QTest::mouseClick(feedback->errorOverlay()->findChild<QAbstractButton *>("retryButton"), Qt::LeftButton);
        QCOMPARE(retries, 1);
    }

    void nothingWithoutASurfaceOrText()
    {
        // Empty text shows nothing even while a surface is installed.
        globalState().showNotifier("");
        QVERIFY(shownNotice(window.get()).isEmpty());
        // With no surface, notices and errors are dropped, and showMessage completes with an error
        // and no value instead of waiting.
        globalState().setFeedbackSurface(nullptr);
        globalState().showNotifier("无处显示");
        globalState().showErrorNotifierMessage("无处显示");
        QVERIFY(shownNotice(window.get()).isEmpty());
        QVERIFY(!feedback->errorOverlay());
        const auto dialog = outcomeOf(globalState().showMessage("x"));
        QVERIFY(!dialog.value);
        QVERIFY(!dialog.errorText().isEmpty());
    }

    void theSurfaceGoesWithItsNavigator()
    {
        auto *navigator = new QWidget(window.get());
        // The surface is bound to a child widget. Deleting that child must uninstall it from the
        // global state.
        globalState().setFeedbackSurface(new WindowFeedback(navigator));
        globalState().showErrorNotifierMessage("导航已关闭");
        CenterErrorOverlay *overlay = WindowFeedback::installed()->errorOverlay();
        QVERIFY(overlay);
        delete navigator;
        QVERIFY(!globalState().feedbackSurface());
        globalState().showErrorNotifierMessage("无处显示");
        // The overlay covers the window, not the navigator: it stays until dismissed.
        QCOMPARE(overlaysOf(window.get()), QList<CenterErrorOverlay *>{overlay});
        QTest::mouseClick(overlay->findChild<QAbstractButton *>("closeButton"), Qt::LeftButton);
        QTRY_COMPARE(window->findChildren<CenterErrorOverlay *>().size(), 0);
    }

    void noticesFollowOneAnother()
    {
        // Each notice lasts 100 ms. The second waits in the queue until the first has gone, and
        // then the queue ends empty.
        globalState().showNotifier("已复制", std::nullopt, std::chrono::milliseconds(100));
        globalState().showNotifier("已保存", std::nullopt, std::chrono::milliseconds(100));
        QCOMPARE(shownNotice(window.get()), QStringLiteral("已复制"));
        QTRY_COMPARE(shownNotice(window.get()), QStringLiteral("已保存"));
        QTRY_COMPARE(shownNotice(window.get()), QString());
    }

    void messageDialogActions_data()
    {
        QTest::addColumn<bool>("cancelable");
        QTest::addColumn<QStringList>("labels");
        // A cancelable dialog puts Cancel left of Confirm. Otherwise Confirm is its only action.
        QTest::newRow("cancelable") << true << QStringList{"Cancel", "Confirm"};
        QTest::newRow("confirm only") << false << QStringList{"Confirm"};
    }

    void messageDialogActions()
    {
        QFETCH(bool, cancelable);
        QFETCH(QStringList, labels);
        // The outer optional is set once the dialog finishes. The inner one holds its answer: true
        // for Confirm, empty when dismissed without a choice.
        std::optional<std::optional<bool>> answer;
        // The lambda is called at once, and its state is passed as parameters rather than
        // captured. Parameters are copied into the coroutine frame, whereas captures would live in
        // the temporary lambda object, which is destroyed before the task resumes.
        runGuarded([](bool cancelable, std::optional<std::optional<bool>> *answer) -> QCoro::Task<void> {
            *answer = co_await globalState().showMessage("确认吗？", QStringLiteral("标题"), cancelable);
        }(cancelable, &answer));
        QTRY_COMPARE(dialogActionLabels(window.get()), labels);
        QCOMPARE(window->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("标题"));
        QTest::mouseClick(window->findChild<QAbstractButton *>("confirmButton"), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<bool>(true));
    }

    void focusStaysInsideTheDialog()
    {
        // A button outside the dialog. Giving it focus by hand must see focus pulled back inside
        // modalOverlay.
        auto *behind = new QPushButton("behind", window.get());
        behind->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        runGuarded([]() -> QCoro::Task<void> { co_await globalState().showMessage("x"); }());
        QWidget *route = window->findChild<QWidget *>("modalOverlay");
        QTRY_VERIFY(route->isAncestorOf(QApplication::focusWidget()));
        behind->setFocus();
        QTRY_VERIFY(route->isAncestorOf(QApplication::focusWidget()));
    }

    void aClickOnTheScrimDismisses()
    {
        std::optional<std::optional<bool>> answer;
        runGuarded([](std::optional<std::optional<bool>> *answer) -> QCoro::Task<void> {
            *answer = co_await globalState().showMessage("x");
        }(&answer));
        // The point (5, 5) lies on the scrim, outside the centred dialog. Such a click ends the
        // dialog with an empty answer rather than true or false.
        QTest::mouseClick(window->findChild<QWidget *>("modalOverlay"), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, std::optional<bool>());
    }

    void safeRunDropsNotInitializedSilently()
    {
        LogCapture log;
        int ends = 0;
        // outcomeOf's value is set because safeRun itself completes. Its inner result is empty
        // because the work failed. A "not initialized" error is only logged: no overlay, no
        // dialog, and onEnd runs exactly once.
        const auto result = outcomeOf(safeRun<int>([] { return failing("not initialized"); },
                                                   {.title = QStringLiteral("更新"), .onEnd = [&] { ++ends; }}));
        QCOMPARE(result.value, std::optional<std::optional<int>>(std::optional<int>()));
        QCOMPARE(ends, 1);
        QVERIFY(log.contains(LogLevel::warning, "[APP] 更新 ===> not initialized, "));
        QVERIFY(!feedback->errorOverlay());
        QVERIFY(!window->findChild<QWidget *>("modalOverlay"));
    }

    void safeRunShowsTheOverlayOrADialog()
    {
        LogCapture log;
        // The default options show the error overlay. With no title given, the log prefix reads
        // "null".
        outcomeOf(safeRun<int>([] { return failing("disk full"); }));
        QVERIFY(feedback->errorOverlay());
        QVERIFY(log.contains(LogLevel::warning, "[APP] null ===> disk full, "));
        // Deleting the overlay directly also clears errorOverlay(), so the next check starts with
        // none.
        delete feedback->errorOverlay();

        // With silence off, the error goes to a dialog titled "tip" instead of the overlay.
        outcomeOf(safeRun<int>([] { return failing("disk full"); }, {.silence = false}));
        QVERIFY(!feedback->errorOverlay());
        QCOMPARE(window->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("tip"));

        // With showUserError off, nothing is shown, and the task still completes with a value.
        const auto quiet = outcomeOf(safeRun<int>([] { return failing("disk full"); }, {.showUserError = false}));
        QVERIFY(quiet.value);
    }

    void rethrownErrorsReachTheCallerAfterOnEnd()
    {
        int ends = 0;
        // rethrowError makes the task fail with the original text, and it does so only after onEnd
        // has run once.
        const auto result = outcomeOf(safeRun<int>(
            [] { return failing("boom"); }, {.showUserError = false, .rethrowError = true, .onEnd = [&] { ++ends; }}));
        QVERIFY(!result.value);
        QCOMPARE(result.errorText(), QStringLiteral("boom"));
        QCOMPARE(ends, 1);
    }

    void loadingRunKeepsTheBusyFlagUpAcrossAFailure()
    {
        ProviderContainer container;
        // The subscription is held for the whole test, across the failure and the wait below.
        Subscription watching = container.listen(loadingProvider(LoadingTag::profiles), [](bool) {});
        bool upWhileRunning = false;
        const auto result =
            outcomeOf(loadingRun<int>(container,
                                      [&]() -> QCoro::Task<int> {
                                          upWhileRunning = container.read(loadingProvider(LoadingTag::profiles));
                                          throw std::runtime_error("boom");
                                          co_return 0;
                                      },
                                      LoadingTag::profiles, {.showUserError = false, .rethrowError = true}));
        QCOMPARE(result.errorText(), QStringLiteral("boom"));
        QVERIFY(upWhileRunning);
        // The busy flag is still up right after the failure, and it drops on its own only later,
        // within 20 s.
        QVERIFY(container.read(loadingProvider(LoadingTag::profiles)));
        QTRY_VERIFY_WITH_TIMEOUT(!container.read(loadingProvider(LoadingTag::profiles)), 20000);
    }

    void settingsNotSavedOnAFullDiskAreShownWithARetry()
    {
        // A small filesystem that can be filled on demand. Without it, the case is skipped with
        // the reason.
        FullFolder full;
        if (!full.isMounted())
            QSKIP(qPrintable(QStringLiteral("no small filesystem: ") + full.whyNotMounted()));
        const QString file = full.filePath(QStringLiteral("shared_preferences.json"));
        Preferences store(file, std::make_shared<MemorySecretStore>());
        int retries = 0;
        const auto retry = [&retries] { ++retries; };
        // The first save succeeds and shows nothing.
        QVERIFY(outcomeOf(saveSettings(store, Json{{"currentProfileId", 42}}, retry)).ok());
        QVERIFY(!feedback->errorOverlay());

        full.fill();
        // Once the disk is full, saveSettings still completes without error, but it reports the
        // failure through the overlay with the disk-full tip.
        QVERIFY(outcomeOf(saveSettings(store, Json{{"currentProfileId", 7}}, retry)).ok());
        QVERIFY(feedback->errorOverlay());
        QCOMPARE(messageOf(feedback->errorOverlay()), appLocalizations().diskFullTip());
        // Reopened without a secret store, the file still holds 42, so the failed write of 7 left
        // the earlier content in place.
        QVERIFY(Preferences(file, {}).text(Preferences::configKey)->contains(QStringLiteral("42")));

        QTest::mouseClick(feedback->errorOverlay()->findChild<QAbstractButton *>("retryButton"), Qt::LeftButton);
        QCOMPARE(retries, 1);
        QTRY_COMPARE(overlaysOf(window.get()).size(), 0);
    }
};

ORVANE_QTEST_MAIN(tst_feedback_funnel, FeedbackFunnelTest)
#include "tst_feedback_funnel.moc"
