// The window_ext channel's calls reach the listeners: "shouldTerminate" in order, anything else nowhere.
#include "desktop/window_ext_manager.h"
#include "support/test_registry.h"

#include <QTest>

#include <csignal>

namespace {

// Records each onShouldTerminate call by appending its own name to the shared list, so the list
// shows both which listeners the manager notified and in what order.
class Listener final : public WindowExtListener
{
public:
    Listener(QStringList &calls, QString name) : m_calls(calls), m_name(std::move(name)) {}
    void onShouldTerminate() override
    {
        m_calls << m_name;
    }

private:
    QStringList &m_calls;
    QString m_name;
};

} // namespace

class WindowExtTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callsGoToTheListenersInOrder();
    void aTerminationSignalReachesTheListeners();
};

void WindowExtTest::callsGoToTheListenersInOrder()
{
    QStringList calls;
    Listener first(calls, "first"), second(calls, "second");
    WindowExtManager manager(nullptr);
    manager.addListener(&first);
    manager.addListener(&second);
    // Adding a listener that is already registered must not register it twice: the comparison
    // after "shouldTerminate" below expects one "first", not two.
    manager.addListener(&first); // once only
    // Calls other than "shouldTerminate" must reach no listener, which the isEmpty check below
    // confirms.
    manager.handleCall(QStringLiteral("taskbarCreated"));
    manager.handleCall(QStringLiteral("somethingElse"));
    QVERIFY(calls.isEmpty());
    manager.handleCall(QStringLiteral("shouldTerminate"));
    QCOMPARE(calls, (QStringList{"first", "second"}));
    // After removal only second is notified, so the list grows by a single "second".
    manager.removeListener(&first);
    manager.handleCall(QStringLiteral("shouldTerminate"));
    QCOMPARE(calls, (QStringList{"first", "second", "second"}));
}

void WindowExtTest::aTerminationSignalReachesTheListeners()
{
    QStringList calls;
    Listener listener(calls, "window manager");
    // Unlike the first test, the manager is built on the platform channel rather than nullptr, so
    // the SIGTERM raised below has to reach the listener through that channel.
    WindowExtManager manager(platform::makeWindowExtChannel());
    manager.addListener(&listener);
    std::raise(SIGTERM);
    // QTRY_COMPARE keeps processing events until the list matches or it times out, so delivery may
    // happen after raise returns.
    QTRY_COMPARE(calls, QStringList{"window manager"});
}

ORVANE_QTEST_GUILESS_MAIN(tst_desktop_window_ext, WindowExtTest)
#include "tst_desktop_window_ext.moc"
