#pragma once

#include <QTest>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

// The Qt Test classes of one test folder share one program. Each class registers a main of its own under its test
// name, and the program runs the one its first argument names, alone in its process:
// `<program> <test name> [Qt Test arguments]` (without arguments it lists its tests). The macros stand for
// QTEST_MAIN (QApplication), QTEST_GUILESS_MAIN (QCoreApplication) and QTEST_APPLESS_MAIN (no application object);
// ORVANE_QTEST_MAIN_WITH takes the lines that set the test up before its test object, such as an application object
// of the test's own.
namespace test_registry {

using TestMain = int (*)(int argc, char **argv);

// Registers `main` under `name`; returns true, so that a constant at namespace scope registers during start-up.
bool add(const char *name, TestMain main);

} // namespace test_registry

#define ORVANE_QTEST_MAIN_WITH(name, TestObject, ...)                                                                  \
    static int name##_main(int argc, char **argv)                                                                      \
    {                                                                                                                  \
        QTest::Internal::callInitMain<TestObject>();                                                                   \
        __VA_ARGS__                                                                                                    \
        int status = 0;                                                                                                \
        {                                                                                                              \
            TestObject test;                                                                                           \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            status = QTest::qExec(&test, argc, argv);                                                                  \
        }                                                                                                              \
        /* What the tests left for the next turn of the event loop (a gone cell's waiters) runs, as in the */          \
        /* application, before the application object goes. */                                                         \
        if (QCoreApplication::instance())                                                                              \
            QCoreApplication::processEvents();                                                                         \
        return status;                                                                                                 \
    }                                                                                                                  \
    [[maybe_unused]] static const bool name##_registered = test_registry::add(#name, name##_main);

#define ORVANE_QTEST_MAIN(name, TestObject)                                                                            \
    ORVANE_QTEST_MAIN_WITH(name, TestObject, QApplication app(argc, argv); app.setAttribute(Qt::AA_Use96Dpi, true);)
#define ORVANE_QTEST_GUILESS_MAIN(name, TestObject)                                                                    \
    ORVANE_QTEST_MAIN_WITH(name, TestObject, QCoreApplication app(argc, argv);)
#define ORVANE_QTEST_APPLESS_MAIN(name, TestObject) ORVANE_QTEST_MAIN_WITH(name, TestObject)
