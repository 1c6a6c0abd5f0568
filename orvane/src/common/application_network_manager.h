#pragma once

#include <QPointer>

class QNetworkAccessManager;

// An access manager that carries the outgoing routing rule, made on first use and deleted with its holder or, at
// the latest, in the application's post routines, while Qt's application instance still exists: a manager deleted
// any later (as a child of the application object, or by a static holder) winds its HTTP thread down after that
// instance is gone, and the thread's last socket events then crash the process on its way out.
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
