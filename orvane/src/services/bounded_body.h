#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;

// Takes an answer body in as it arrives and aborts the reply once it is longer than the bound, announced or as it
// comes: a broken or hostile server cannot make the application hold more than the bound in memory.
class BoundedBody : public QObject
{
public:
    // A child of `reply`.
    BoundedBody(QNetworkReply *reply, qint64 bound);

    bool tooLarge() const
    {
        return m_tooLarge;
    }

    // The whole body once the reply finished.
    QByteArray take();

private:
    void takeIn();
    void refuse();

    QNetworkReply *m_reply;
    qint64 m_bound;
    QByteArray m_body;
    bool m_tooLarge = false;
};
