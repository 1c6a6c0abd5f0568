#pragma once

// The root's first page and the page every sign-out returns to. While it checks it shows a progress ring; with a
// stored token it shows the home shell at once and tests the account in the background (only a 401 or 403 that a
// second request confirms signs out: the system proxy given back, the token deleted, the sign-in screen shown,
// no notice); without one it shows the sign-in screen, and after a complete sign-in the home shell. With a session
// on record (BffCredentials::hasStoredSession) there is no ring: the gate shows the home shell as soon as it is shown
// itself, unless the token read has decided before; should that read then find no token, the sign-in screen follows.
// A protected store that cannot be read yet keeps the home shell; once it gives the token the account loads.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class BffService;
class LoginScreen;
class QStackedLayout;

class AuthGate : public QWidget
{
    Q_OBJECT
public:
    // Builds the home shell under `parent`.
    using HomeShellMaker = std::function<QWidget *(QWidget *parent)>;
    // The application's home shell (HomePage), whose sign-out returns to a fresh gate.
    static QWidget *newHomeShell(QWidget *parent);

    enum class Shown
    {
        checking,
        homeShell,
        signIn,
    };
    Q_ENUM(Shown)

    explicit AuthGate(QWidget *parent = nullptr) : AuthGate(newHomeShell, parent) {}
    AuthGate(HomeShellMaker makeHomeShell, QWidget *parent = nullptr);

    Shown shown() const
    {
        return m_shown;
    }
    // The page on screen: the progress page, the home shell or the sign-in screen.
    QWidget *currentPage() const;

Q_SIGNALS:
    void shownChanged(AuthGate::Shown shown);
    // A background account check has ended (whatever its outcome).
    void accountChecked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> checkAuth();
    QCoro::Task<> checkAccountInBackground();
    // A session on record whose token the protected store cannot give yet (locked, its unlock prompt not answered):
    // the home shell stays and the token is asked for again, with growing pauses, until the store gives it.
    QCoro::Task<> awaitLockedSession();
    void show(Shown shown);

    HomeShellMaker m_makeHomeShell;
    QStackedLayout *m_pages;
    Shown m_shown = Shown::checking;
    bool m_sessionOnRecord = false;
    std::shared_ptr<BffService> m_service;
};
