#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Deep links: the links the application is started with or handed by a later start (SingleInstance). Links
// that arrive before anyone listens wait for the listener, so the link of the very first start is not lost
// while the start-up chain runs.
class LinkManager : public QObject
{
    Q_OBJECT

public:
    using InstallConfigCallback = std::function<void(const QString &url)>;

    // A link from the platform: the command line or a later start. Empty texts are ignored.
    void deliver(const QString &link);

    // Logs "initAppLinksListen", drops the current listener and listens with `callback`: for each link it logs
    // "onAppLink: <link>" (without query and user info); a link with the host "install-config" and a "url" query
    // parameter calls `callback` with that parameter decoded; any other link is only logged.
    void initAppLinksListen(InstallConfigCallback callback);
    void destroy();

private:
    void handle(const QString &link);

    InstallConfigCallback m_callback;
    QStringList m_waiting;
};
