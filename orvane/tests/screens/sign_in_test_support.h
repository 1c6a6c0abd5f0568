#pragma once

// What the sign-in tests share: a window with the notices over a navigator, the theme of a grab, the grabs' folder,
// and reading the fixture backend's request log.

#include "common/json.h"
#include "screens/shell/auth_gate.h"
#include "services/fixture_backend_process.h"
#include "support/grabs.h"
#include "widgets/color_scheme.h"
#include "widgets/navigator.h"
#include "widgets/status_manager.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

inline void setSignInTheme(bool dark)
{
    Theme::current().apply(generateColorScheme(QColor::fromRgba(0xFF5B41E1),
                                               dark ? Brightness::dark : Brightness::light, SchemeVariant::content),
                           1.0);
}

// A sign-in gate whose home shell is a plain page named "homeShell": these tests look at the gate, not at the
// home's own parts.
inline AuthGate *newGateWithPlainHomeShell()
{
    return new AuthGate([](QWidget *parent) {
        auto *shell = new QWidget(parent);
        shell->setObjectName(QStringLiteral("homeShell"));
        return shell;
    });
}

// A top-level window holding a navigator over `root`, with the in-app notices above it.
struct SignInWindow
{
    explicit SignInWindow(QWidget *root, int width = 1200)
    {
        window.resize(width, 800);
        navigator = new Navigator(root, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        notices = new StatusManager(&window);
        window.show();
    }
    QWidget window;
    Navigator *navigator;
    StatusManager *notices;
};

// Grabs land in /tmp/grabs/signin/<name>.png to be looked at, never compared.
inline bool saveSignInGrab(QWidget &widget, const QString &name)
{
    const QDir out(grabsFolder(QStringLiteral("signin")));
    return widget.grab().save(out.filePath(name + QStringLiteral(".png")));
}

// How many API requests of `method` to `path` the backend has seen.
inline int requestsTo(const FixtureBackendProcess &backend, const std::string &method, const std::string &path)
{
    int count = 0;
    for (const Json &request : backend.requests())
        if (request.value("method", "") == method && request.value("path", "") == path)
            ++count;
    return count;
}

// The text of the notice on screen, empty when none.
inline QString noticeText(StatusManager &notices)
{
    const std::optional<CommonMessage> shown = notices.queue().shown();
    return shown ? shown->text : QString();
}

template <typename T = QWidget>
T *childNamed(const QWidget *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

inline void typeInto(const QWidget *parent, const QString &name, const QString &text)
{
    auto *edit = childNamed<QLineEdit>(parent, name);
    QVERIFY2(edit, qPrintable(name));
    edit->clear();
    QTest::keyClicks(edit, text);
}

inline void clickOn(const QWidget *parent, const QString &name)
{
    auto *button = childNamed<QAbstractButton>(parent, name);
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}
