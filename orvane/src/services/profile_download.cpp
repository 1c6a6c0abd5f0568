/*
 * Fetches a subscription answer and turns every failure into a DownloadError whose text carries no
 * address secrets. getFileResponseForUrl builds the request from the object's settings, lets a
 * BoundedBody collect the body as it arrives, and awaits the reply. It then checks the body bound,
 * the HTTP status and the network error in that order, logging each failure before throwing.
 */
#include "services/profile_download.h"

#include "common/app_user_agent.h"
#include "common/common_print.h"
#include "common/num_ext.h"
#include "common/outgoing_http_state.h"
#include "l10n/app_localizations.h"
#include "services/bounded_body.h"
#include "services/http_exchange.h"
#include "services/reply_deleter.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Scheme, host, port and path remain; user info, query and fragment go, so a token carried there
// is gone.
QString withoutSecrets(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// Reply texts may quote the address (also the target of a redirect); a subscription address carries its token in
// the query or the user info, which must not reach logs or dialogs.
QString scrubbed(QString text, const QList<QUrl> &addresses)
{
    // An error text may quote an address in its plain, fully encoded or display form, so each form
    // is replaced; empty addresses and forms are skipped.
    for (const QUrl &address : addresses) {
        if (address.isEmpty())
            continue;
        const QString safe = withoutSecrets(address);
        for (const QString &form :
             {address.toString(), address.toString(QUrl::FullyEncoded), address.toDisplayString()}) {
            if (!form.isEmpty())
                text.replace(form, safe);
        }
    }
    return text;
}

DownloadError::Kind kindOf(QNetworkReply::NetworkError error)
{
    // Every error not listed falls to unknown, which the caller shows with the generic localized
    // message instead of the client's text.
    switch (error) {
    case QNetworkReply::TimeoutError:
    // Nothing else aborts the reply: a cancelled transfer is the transfer time-out.
    case QNetworkReply::OperationCanceledError:
        return DownloadError::Kind::timeout;
    case QNetworkReply::SslHandshakeFailedError:
        return DownloadError::Kind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return DownloadError::Kind::connectionError;
    default:
        return DownloadError::Kind::unknown;
    }
}
} // namespace

std::optional<QString> FileResponse::header(const QByteArray &name) const
{
    QStringList values;
    // Values are decoded as UTF-8 and joined in reply order.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(QString::fromUtf8(value));
    }
    if (values.isEmpty())
        return std::nullopt;
    return values.join(QStringLiteral(", "));
}

DownloadError::DownloadError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
{
}

ProfileDownload::ProfileDownload() = default;
ProfileDownload::~ProfileDownload() = default;

void ProfileDownload::setUserAgent(UserAgent userAgent)
{
    m_userAgent = std::move(userAgent);
}

void ProfileDownload::setTransferTimeout(std::chrono::milliseconds timeout)
{
    m_transferTimeout = timeout;
}

void ProfileDownload::setBodyBound(qint64 bytes)
{
    m_bodyBound = bytes;
}

QString ProfileDownload::defaultUserAgent()
{
    return AppUserAgent::application();
}

QCoro::Task<FileResponse> ProfileDownload::getFileResponseForUrl(QString url)
{
    const QUrl address(url);
    // Only web addresses: the platform client would also open local files and resources.
    const QString scheme = address.scheme().toLower();
    // Checked before any request exists, so no other scheme reaches the network manager.
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
        commonPrint().log(QStringLiteral("getFileResponseForUrl error unsupported scheme ") + scheme);
        throw DownloadError(DownloadError::Kind::unknown, appLocalizations().unknownNetworkError());
    }
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent",
                         (m_userAgent ? m_userAgent() : outgoingHttpState().applicationUserAgent()).toUtf8());
    request.setTransferTimeout(int(m_transferTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxHttpRedirects);
    // Manual cookie control keeps the manager's cookie jar out of this request, in both
    // directions.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    // The reply is freed through the event loop on every exit, each throw below included.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(m_network.get().get(request));
    // Attached before the first await, so the collector sees every byte the reply delivers.
    auto *body = new BoundedBody(reply.get(), m_bodyBound);
    co_await reply.get();
    // Checked before the status: an oversized answer fails as a bad response even under a 2xx
    // status.
    if (body->tooLarge()) {
        commonPrint().log(QStringLiteral("getFileResponseForUrl error the answer from %1 is longer than %2 bytes")
                              .arg(withoutSecrets(reply->url()))
                              .arg(m_bodyBound));
        throw DownloadError(DownloadError::Kind::badResponse,
                            appLocalizations().profileTooLargeTip(NumExt::traffic(double(m_bodyBound)).show()));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int statusCode = status.isValid() ? status.toInt() : 0;
    std::optional<DownloadError> failure;
    // A received status outside 200..299 wins over any network error: a 404 is badResponse with
    // the localized message, whatever error the reply also reports.
    if (status.isValid() && (statusCode < 200 || statusCode > 299))
        failure.emplace(DownloadError::Kind::badResponse, appLocalizations().networkException());
    else if (reply->error() != QNetworkReply::NoError) {
        const DownloadError::Kind kind = kindOf(reply->error());
        // Unknown kinds and timeouts get fixed texts; only the other kinds show the client's error
        // string, scrubbed of both the requested and the final address.
        if (kind == DownloadError::Kind::unknown)
            failure.emplace(kind, appLocalizations().unknownNetworkError());
        else if (kind == DownloadError::Kind::timeout)
            failure.emplace(kind, QStringLiteral("The connection timed out"));
        else
            failure.emplace(kind, scrubbed(reply->errorString(), {address, reply->url()}));
    }
    if (failure) {
        // A status of 0 means no HTTP answer arrived, so the log then shows the scrubbed client
        // text instead of a status.
        const QString detail =
            statusCode ? QStringLiteral("status %1 from %2").arg(statusCode).arg(withoutSecrets(reply->url()))
                       : scrubbed(reply->errorString(), {address, reply->url()});
        commonPrint().log(QStringLiteral("getFileResponseForUrl error ") + detail);
        throw *failure;
    }

    co_return FileResponse{statusCode, reply->rawHeaderPairs(), body->take()};
}

ProfileDownload &profileDownload()
{
    static ProfileDownload download;
    return download;
}
