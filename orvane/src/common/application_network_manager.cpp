/*
 * Creates network access managers that carry the outgoing routing rule and keeps a list of the
 * ones still alive. A post routine registered with the application deletes every survivor before
 * the application instance goes away. ApplicationNetworkManager makes one such manager on first
 * use and deletes it itself; its entry then turns null and drops out of the list.
 */
#include "common/application_network_manager.h"

#include "common/outgoing_http_routing.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>

namespace {

QList<QPointer<QNetworkAccessManager>> &liveManagers()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

// Qt runs each post routine once and forgets it, so the routine is added again for each application instance.
bool deletionRoutineAdded = false;

void deleteLiveManagers()
{
    deletionRoutineAdded = false;
    const QList<QPointer<QNetworkAccessManager>> managers = std::exchange(liveManagers(), {});
    for (const QPointer<QNetworkAccessManager> &manager : managers) {
        delete manager.data();
    }
}

} // namespace

QNetworkAccessManager *newApplicationNetworkManager()
{
    if (!deletionRoutineAdded) {
        qAddPostRoutine(deleteLiveManagers);
        deletionRoutineAdded = true;
    }
    // Null entries for managers already deleted are pruned on each creation, so the list does not
    // grow with dead pointers.
    liveManagers().removeIf([](const QPointer<QNetworkAccessManager> &manager) { return manager.isNull(); });
    auto *manager = new QNetworkAccessManager;
    OutgoingHttpRouting::applyTo(*manager);
    liveManagers().append(manager);
    return manager;
}

ApplicationNetworkManager::~ApplicationNetworkManager()
{
    delete m_manager.data();
}

QNetworkAccessManager &ApplicationNetworkManager::get()
{
    if (!m_manager)
        m_manager = newApplicationNetworkManager();
    return *m_manager;
}
