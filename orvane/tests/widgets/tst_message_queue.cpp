// The in-app notices: order, display times counted from when each shows, dismissal, action, and the notice
// card over a window.

#include "fake_notice_timers.h"
#include "support/test_registry.h"
#include "widgets/cjk_line_break.h"
#include "widgets/status_manager.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Drives a MessageQueue through a FakeNoticeTimers clock that each test advances by hand, so
// display deadlines are checked to the millisecond without real waiting. The queue tests post
// notices with message(), then step the clock or call cancel() and runAction(), and read shown(),
// waiting() and the clock's list of live timers. The last three tests put a StatusManager on a
// real window and reach it through showNotifier(), checking the card's geometry and action button,
// how its text breaks into lines, and that a window without a manager gets nothing.
class MessageQueueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threeNoticesShowInTurnForTheirOwnTime();
    void dismissShowsTheNextAtOnce();
    void cancelWaitingNotice();
    void actionRemovesFirstThenRuns();
    void disposeCancelsTimers();
    void cardOverWindow_data();
    void cardOverWindow();
    void noticeLinesKeepCjkPunctuationInPlace();
    void showNotifierWithoutManagerDoesNothing();

private:
    static QString shownText(const MessageQueue &queue)
    {
        const auto shown = queue.shown();
        return shown ? shown->text : QStringLiteral("<none>");
    }
};

void MessageQueueTest::threeNoticesShowInTurnForTheirOwnTime()
{
    FakeNoticeTimers::Clock clock;
    MessageQueue queue(std::make_unique<FakeNoticeTimers>(clock));
    QSignalSpy changes(&queue, &MessageQueue::shownChanged);
    // Each duration counts from when its notice appears, not from when it was posted: 1000, then
    // 3000, then 500 ms give changes at 1000, 4000 and 4500 ms of clock time.
    queue.message("one", std::nullopt, 1000ms);
    queue.message("two", std::nullopt, 3000ms);
    queue.message("three", std::nullopt, 500ms);
    QCOMPARE(shownText(queue), "one");
    QCOMPARE(queue.waiting(), 2);
    // Stopping 1 ms short of each deadline and then taking the last millisecond pins every switch
    // to exactly its deadline, catching an off-by-one either way.
    clock.advance(999ms);
    QCOMPARE(shownText(queue), "one");
    clock.advance(1ms);
    QCOMPARE(shownText(queue), "two"); // shown at 1000
    clock.advance(2999ms);
    QCOMPARE(shownText(queue), "two");
    clock.advance(1ms);
    QCOMPARE(shownText(queue), "three"); // shown at 4000
    clock.advance(499ms);
    QCOMPARE(shownText(queue), "three");
    clock.advance(1ms);
    QCOMPARE(shownText(queue), "<none>");
    // After the last notice expires no timer is left on the clock, so an empty queue keeps nothing
    // running.
    QVERIFY(clock.timers.empty());
    // one, (one gone) two, (two gone) three, (three gone) nothing: a signal for every step.
    QCOMPARE(changes.count(), 6);
    // The final signal carries an empty optional, which is what a listener receives when nothing
    // is displayed.
    QVERIFY(!changes.last().at(0).value<std::optional<CommonMessage>>().has_value());
}

void MessageQueueTest::dismissShowsTheNextAtOnce()
{
    FakeNoticeTimers::Clock clock;
    MessageQueue queue(std::make_unique<FakeNoticeTimers>(clock));
    const QString first = queue.message("first");
    queue.message("second", std::nullopt, 2000ms);
    clock.advance(100ms);
    // Cancelling the displayed notice shows the next at once, and its 2000 ms count from this
    // moment, which is why it is still up 1999 ms later and gone 1 ms after that.
    queue.cancel(first);
    QCOMPARE(shownText(queue), "second");
    QCOMPARE(clock.timers.size(), std::size_t(1)); // the first's timer is gone
    clock.advance(1999ms);
    QCOMPARE(shownText(queue), "second");
    clock.advance(1ms);
    QCOMPARE(shownText(queue), "<none>");
}

void MessageQueueTest::cancelWaitingNotice()
{
    FakeNoticeTimers::Clock clock;
    MessageQueue queue(std::make_unique<FakeNoticeTimers>(clock));
    queue.message("shown");
    const QString waiting = queue.message("waiting");
    // Cancelling a notice that has not shown yet only takes it off the waiting list; the displayed
    // notice and its timer are untouched.
    queue.cancel(waiting);
    QCOMPARE(queue.waiting(), 0);
    QCOMPARE(shownText(queue), "shown");
    // The displayed notice expires within 3 s and, with the waiting one cancelled, nothing follows
    // it.
    clock.advance(3s);
    QCOMPARE(shownText(queue), "<none>");
}

void MessageQueueTest::actionRemovesFirstThenRuns()
{
    FakeNoticeTimers::Clock clock;
    MessageQueue queue(std::make_unique<FakeNoticeTimers>(clock));
    QString shownWhenRun = "not run";
    // The callback records what is displayed at the moment it runs.
    const QString id = queue.message("undo?", MessageAction{"Undo", [&] { shownWhenRun = shownText(queue); }});
    queue.runAction(id);
    QCOMPARE(shownWhenRun, "<none>");
    QVERIFY(clock.timers.empty());
}

void MessageQueueTest::disposeCancelsTimers()
{
    FakeNoticeTimers::Clock clock;
    {
        MessageQueue queue(std::make_unique<FakeNoticeTimers>(clock));
        queue.message("going away");
        QCOMPARE(clock.timers.size(), std::size_t(1));
    }
    // Its destruction removed the timer it had registered with the clock.
    QVERIFY(clock.timers.empty());
}

void MessageQueueTest::cardOverWindow_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("cardWidth");
    QTest::newRow("wide window: 500") << 1000 << 500;
    // A narrow window gives the card its width less 24 of margin in all, while a wide one caps it
    // at 500.
    QTest::newRow("narrow window: width less margins") << 400 << 376;
}

void MessageQueueTest::cardOverWindow()
{
    QFETCH(int, windowWidth);
    QFETCH(int, cardWidth);
    FakeNoticeTimers::Clock clock;
    QWidget window;
    window.resize(windowWidth, 600);
    // showNotifier on the window reaches this child manager, which stays hidden until a notice is
    // up.
    auto *manager = new StatusManager(&window, std::make_unique<FakeNoticeTimers>(clock));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!manager->isVisible());
    bool ran = false;
    // Eighty CJK characters plus a tail cannot fit on one line, so the card must grow past a
    // single line's height.
    showNotifier(&window, QString(80, QChar(u'长')) + "end of a very long notice",
                 MessageAction{"Retry", [&] { ran = true; }});
    QVERIFY(manager->isVisible());
    const QRect card = manager->cardRect();
    QCOMPARE(card.width(), cardWidth);
    // right() is the last pixel column, so right() + 1 is the card's edge, which must sit kMargin
    // inside the window's right side.
    QCOMPARE(card.right() + 1, windowWidth - StatusManager::kMargin);
    QCOMPARE(card.top(), 96 + 8);
    QVERIFY(card.height() >= 54);
    // The action button is found by its object name inside the card.
    auto *button = manager->card()->findChild<QAbstractButton *>("noticeAction");
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(ran);
    QVERIFY(!manager->card()); // gone at once from the queue; the card fades out, then the layer hides
    QTRY_VERIFY(!manager->isVisible());
}

void MessageQueueTest::noticeLinesKeepCjkPunctuationInPlace()
{
    FakeNoticeTimers::Clock clock;
    QWidget window;
    window.resize(400, 600);
    auto *manager = new StatusManager(&window, std::make_unique<FakeNoticeTimers>(clock));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // CJK text with full-width punctuation, long enough at a 400-wide window to need at least two
    // lines.
    const QString text = QStringLiteral("线路已更新：一条够长的通知，看它如何换行，并在卡片里留出按钮的位置。");
    showNotifier(&window, text, MessageAction{"撤销", [] {}});
    const QStringList lines = manager->cardText().split('\n');
    QVERIFY(lines.size() >= 2);
    // Joining the lines with nothing between them must give back the text exactly, so breaking
    // only inserts newlines and neither drops nor adds a character.
    QCOMPARE(lines.join(QString()), text);
    // Every line but the first must start with a character allowed at a line start and every line
    // but the last must end with one allowed at a line end; on failure the lines are printed
    // joined by | to show where each break fell.
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QVERIFY2(index == 0 || CjkLineBreak::mayStartLine(lines[index].front()), qPrintable(lines.join('|')));
        QVERIFY2(index + 1 == lines.size() || CjkLineBreak::mayEndLine(lines[index].back()),
                 qPrintable(lines.join('|')));
    }
}

void MessageQueueTest::showNotifierWithoutManagerDoesNothing()
{
    QWidget lonely;
    showNotifier(&lonely, "nobody listens");
    // No manager is created as a side effect; the call does nothing on a window that has none.
    QVERIFY(lonely.findChildren<StatusManager *>().isEmpty());
}

ORVANE_QTEST_MAIN(tst_widgets_message_queue, MessageQueueTest)
#include "tst_message_queue.moc"
