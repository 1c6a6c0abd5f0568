#pragma once

#include <QNetworkReply>

// Deletes a network reply from the event loop: the reply may still be delivering a signal when its owner lets go.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        reply->deleteLater();
    }
};
