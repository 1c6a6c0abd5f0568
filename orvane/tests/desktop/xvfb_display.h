#pragma once

#include "support/test_registry.h"

#include <QString>

#include <sys/types.h>

// An Xvfb of the test's own on a display number the server picks itself (-displayfd), so tests running side by
// side never collide. It dies with the test process, even when the test crashes.
class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;
    ~XvfbDisplay();

    // Starts the server and points DISPLAY and QT_QPA_PLATFORM (xcb) at it. False when it did not come up.
    bool start();
    QString name() const
    {
        return m_name;
    }

private:
    pid_t m_pid = -1;
    QString m_name;
};

// Registers the test class (test_registry.h) to run on an Xvfb of its own.
// clang-format off
#define ORVANE_XVFB_TEST_MAIN(name, TestClass)                                                                         \
    ORVANE_QTEST_MAIN_WITH(name, TestClass,                                                                            \
        XvfbDisplay display;                                                                                           \
        if (!display.start()) {                                                                                        \
            fprintf(stderr, "Xvfb did not start\n");                                                                   \
            return 1;                                                                                                  \
        }                                                                                                              \
        QApplication app(argc, argv);)
// clang-format on
