// The hub between the core link and its listeners.

#include "core/core_event_manager.h"
#include "core_test_support.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

// Wraps type and data into the event the hub expects, so each test can build one in a single call.
CoreEvent coreEvent(CoreEventType type, Json data)
{
    return CoreEvent{.type = type, .data = std::move(data)};
}

// Builds the log data in the shape the hub decodes into a Log: a LogLevel and a Payload key, with
// the level info unless given.
Json logData(const char *payload, const char *level = "info")
{
    return Json{{"LogLevel", level}, {"Payload", payload}};
}

// Records the order in which listeners are called, across listeners.
class OrderListener : public EventRecorder
{
public:
    // The list is held by reference and shared by every listener of a test, so it must outlive
    // them; each log appends name:payload, such as first:1.
    OrderListener(QString name, QStringList &calls) : m_name(std::move(name)), m_calls(calls) {}
    void onLog(const Log &log) override
    {
        m_calls.append(m_name + QLatin1Char(':') + log.payload);
    }

private:
    QString m_name;
    QStringList &m_calls;
};

} // namespace

// The tests rely on an EventRecorder getting the hub's events from its construction on, with no
// call to add it.
class CoreEventManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sends one event of each of the five types in a row, then checks that each was decoded into
    // its own typed record.
    void decodesEachTypeForItsOperation()
    {
        EventRecorder events;
        CoreEventManager &hub = coreEventManager();
        hub.sendEvent(coreEvent(CoreEventType::log, logData("hello", "warning")));
        hub.sendEvent(coreEvent(CoreEventType::delay, Json{{"name", "p"}, {"url", "http://t"}, {"value", 42}}));
        hub.sendEvent(coreEvent(CoreEventType::loaded, "provider-a"));
        hub.sendEvent(coreEvent(CoreEventType::crash, "it broke"));
        hub.sendEvent(coreEvent(CoreEventType::request, Json{{"id", "c1"},
                                                             {"start", "2024-05-01T12:00:00.000Z"},
                                                             {"metadata", Json::object()},
                                                             {"chains", Json::array({"DIRECT"})},
                                                             {"rule", "MATCH"},
                                                             {"rulePayload", ""}}));
        // Dispatch happens on a later turn of the event loop, never inside sendEvent.
        QVERIFY(events.logs.isEmpty());
        // The request went out last, so once it is in, the four events sent before it have been
        // dispatched too, given the arrival order the next test checks.
        QVERIFY(QTest::qWaitFor([&] { return !events.requests.isEmpty(); }, 5000));

        QCOMPARE(events.logs.size(), 1);
        QCOMPARE(events.logs.first().logLevel, LogLevel::warning);
        QCOMPARE(events.logs.first().payload, QStringLiteral("hello"));
        // The data carries no time, so this stamp of 19 characters comes from the hub.
        QCOMPARE(events.logs.first().dateTime.size(), 19);
        QCOMPARE(events.delays, (QList<Delay>{Delay{.name = "p", .url = "http://t", .value = 42}}));
        QCOMPARE(events.loaded, QStringList{"provider-a"});
        QCOMPARE(events.crashes, QStringList{"it broke"});
        QCOMPARE(events.requests.first().id, QStringLiteral("c1"));
    }

    // Two listeners and three events: the calls interleave by event, so each event reaches every
    // listener before the next event goes out.
    void listenersGetEventsInArrivalOrder()
    {
        QStringList calls;
        OrderListener first(QStringLiteral("first"), calls);
        OrderListener second(QStringLiteral("second"), calls);
        for (const char *payload : {"1", "2", "3"})
            coreEventManager().sendEvent(coreEvent(CoreEventType::log, logData(payload)));
        // Six is three events times two listeners.
        QVERIFY(QTest::qWaitFor([&] { return calls.size() == 6; }, 5000));
        QCOMPARE(calls, (QStringList{"first:1", "second:1", "first:2", "second:2", "first:3", "second:3"}));
    }

    // A log whose data is not an object, a delay with only a name, and a crash whose data is a
    // number are all refused; the valid log sent after them shows that dispatch goes on past them.
    void anEventThatDoesNotDecodeIsSkipped()
    {
        EventRecorder events;
        coreEventManager().sendEvent(coreEvent(CoreEventType::log, "not an object"));
        coreEventManager().sendEvent(coreEvent(CoreEventType::delay, Json{{"name", "p"}}));
        coreEventManager().sendEvent(coreEvent(CoreEventType::crash, 17));
        coreEventManager().sendEvent(coreEvent(CoreEventType::log, logData("after")));
        // The valid log was sent last, so by the time it arrives the three bad events have had
        // their turn.
        QVERIFY(QTest::qWaitFor([&] { return !events.logs.isEmpty(); }, 5000));
        QCOMPARE(events.logs.size(), 1);
        QCOMPARE(events.logs.first().payload, QStringLiteral("after"));
        QVERIFY(events.delays.isEmpty());
        QVERIFY(events.crashes.isEmpty());
    }

    // The event goes out after the removal; once the listener that was kept has it, the removed
    // one would have had it too.
    void aRemovedListenerGetsNothing()
    {
        auto removed = std::make_unique<EventRecorder>();
        EventRecorder kept;
        coreEventManager().removeListener(removed.get());
        coreEventManager().sendEvent(coreEvent(CoreEventType::loaded, "p"));
        QVERIFY(QTest::qWaitFor([&] { return !kept.loaded.isEmpty(); }, 5000));
        QVERIFY(removed->loaded.isEmpty());
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_core_event_manager, CoreEventManagerTest)
#include "tst_core_event_manager.moc"
