#pragma once

#include <QPointer>

class QNetworkAccessManager;

// A new access manager that carries the outgoing routing rule, for the caller to delete; deleted at the latest in the
// application's post routines, while Qt's application instance still exists. A manager deleted any later (as a
// child of the application object, by a static holder, or never, by an exchange that was still waiting when the
// run ended) leaves its HTTP thread running after that instance is gone: the thread's next host lookup or socket
// event then crashes the process on its way out.
QNetworkAccessManager *newApplicationNetworkManager();

// Such a manager, made on first use and deleted with its holder.
class ApplicationNetworkManager
{
public:
    ApplicationNetworkManager() = default;
    ~ApplicationNetworkManager();
    ApplicationNetworkManager(const ApplicationNetworkManager &) = delete;
    ApplicationNetworkManager &operator=(const ApplicationNetworkManager &) = delete;

    QNetworkAccessManager &get();

private:
    QPointer<QNetworkAccessManager> m_manager;
};
