#pragma once

#include "platform/instance_lock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running instance per user. The first start holds the lock file and listens on a per-user local channel; a
// later start finds the lock taken, hands its link (or nothing) to the first over that channel and ends with
// code 0. Only the same user can reach the channel (see platform/instance_channel.h), every peer's user is
// checked again on both ends, and a message is one line of at most maxMessageBytes. A link too long for that is not
// sent: the running instance is told its length instead (linkTooLong), so that it can say why nothing happens.
// Without a channel (no private place for it) the instance runs alone and later starts cannot hand it their links.
//
//     SingleInstance instance(appPath().lockFilePath(), platform::instanceChannelName("Orvane"));
//     if (!instance.acquire()) {
//         SingleInstance::handOver(channelName, SingleInstance::linkFromArguments(arguments));
//         std::exit(0);
//     }
//     connect(&instance, &SingleInstance::requested, ...); // raise the window, deliver the link
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxMessageBytes = 16 * 1024;
    static constexpr int peerTimeoutMs = 5'000;

    SingleInstance(const QString &lockFilePath, const QString &channelName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance: it holds the lock (for the rest of its life) and
    // listens. False when another instance holds the lock or the lock file cannot be opened.
    bool acquire();

    // For a start that did not get the lock: delivers `link` to the running instance and waits for its
    // acknowledgement. False when no instance answered within `timeoutMs` (it may still be starting), and at
    // once, with nothing sent, when the listener is another user's; then a line on standard error says why and
    // that the link is dropped (naming only its scheme and host). A link longer than a message can carry is
    // replaced by its length.
    static bool handOver(const QString &channelName, const QString &link, int timeoutMs = 5'000);

    // The first argument that is a link of one of our URL schemes; empty when there is none.
    static QString linkFromArguments(const QStringList &arguments);

Q_SIGNALS:
    // A later start asked to be shown; `link` is its link, empty when it was started without one or with one too
    // long to hand over.
    void requested(const QString &link);
    // After requested: the later start's link was `length` characters long, too long to hand over.
    void linkTooLong(qsizetype length);

private:
    void serve(QLocalSocket *socket);

    QString m_lockFilePath;
    QString m_channelName;
    std::unique_ptr<platform::InstanceLock> m_lock;
    QLocalServer *m_server = nullptr;
};
