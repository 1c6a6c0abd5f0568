/*
 * Collects a reply's body on readyRead and aborts the reply once the announced length or the
 * collected bytes exceed the bound.
 */
#include "services/bounded_body.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace {

// With a bound of 100 the read buffer is 101 bytes, so one byte over is seen; any bound of 256 KiB
// or more uses a 256 KiB buffer.
constexpr qint64 kChunk = 256 * 1024;

} // namespace

BoundedBody::BoundedBody(QNetworkReply *reply, qint64 bound) : QObject(reply), m_reply(reply), m_bound(bound)
{
    // The HTTP thread hands over no more than this ahead of what was taken in.
    reply->setReadBufferSize(qMin<qint64>(bound + 1, kChunk));
    // An announced Content-Length over the bound aborts the reply before any body arrives.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > m_bound)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, &BoundedBody::takeIn);
}

QByteArray BoundedBody::take()
{
    // Reads what is still buffered, then hands the body over and leaves it empty; after a refusal
    // it returns an empty body.
    takeIn();
    return std::exchange(m_body, {});
}

void BoundedBody::takeIn()
{
    if (m_tooLarge)
        return;
    m_body += m_reply->readAll();
    if (m_body.size() > m_bound)
        refuse();
}

void BoundedBody::refuse()
{
    m_tooLarge = true;
    // Clearing frees the bytes already taken, and the flag turns later takeIn calls into no-ops.
    m_body = QByteArray();
    if (!m_reply->isFinished())
        m_reply->abort();
}
