#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Deep links: the links the application is started with or handed by a later start (SingleInstance), and the
// word of a later start whose link was too long to hand over. What arrives before anyone listens waits for the
// listener, so the link of the very first start is not lost while the start-up chain runs.
class LinkManager : public QObject
{
    Q_OBJECT

public:
    using InstallConfigCallback = std::function<void(const QString &url)>;
    using TooLongCallback = std::function<void(qsizetype length)>;

    // A link from the platform: the command line or a later start. Empty texts are ignored.
    void deliver(const QString &link);
    // A later start's link of `length` characters, too long to hand over.
    void deliverTooLong(qsizetype length);

    // Logs "initAppLinksListen", drops the current listener and listens with `callback`: for each link it logs
    // "onAppLink: <link>" (without query and user info); a link with the host "install-config" and a "url" query
    // parameter calls `callback` with that parameter decoded; any other link is only logged. A link too long to
    // hand over calls `tooLong`.
    void initAppLinksListen(InstallConfigCallback callback, TooLongCallback tooLong = {});
    void destroy();

private:
    // A link, or the length of one too long to hand over.
    struct Arrival
    {
        QString link;
        qsizetype tooLongLength = 0;
    };

    void arrive(Arrival arrival);
    void handle(const Arrival &arrival);

    InstallConfigCallback m_callback;
    TooLongCallback m_tooLong;
    QList<Arrival> m_waiting;
};
