#pragma once

#include "common/application_network_manager.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// A whole HTTP answer: status, headers and body.
struct FileResponse
{
    int statusCode = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;

    // The value of a header, found without regard to case; repeated headers joined by ", ". None when absent.
    std::optional<QString> header(const QByteArray &name) const;
};

// A failed download. Its text is what the user is shown: the localized network messages for an unusable status
// and for failures of no known kind, the client's own description for the rest. Addresses in it lose their query
// and user info.
class DownloadError : public std::runtime_error
{
public:
    enum class Kind
    {
        timeout,
        badCertificate,
        badResponse,
        connectionError,
        cancelled,
        unknown,
    };

    DownloadError(Kind kind, const QString &message);

    Kind kind() const
    {
        return m_kind;
    }

    QString message() const
    {
        return m_message;
    }

private:
    Kind m_kind;
    QString m_message;
};

// The longest subscription answer taken in: far above the largest real profiles (a 60,000-line one is about 6 MB).
inline constexpr qint64 profileBodyBound = 64 * 1024 * 1024;

// Downloads subscription profiles: a GET of an http or https address with the application's user agent, a 3 s limit
// on every pause of the transfer (connecting included), at most maxHttpRedirects redirects followed as long as they
// do not go from HTTPS to HTTP (past them the last redirect's status fails as unusable), no cookies, the platform's
// certificate checks, and only statuses 200 to 299 taken as success. An answer longer than the body bound
// (profileBodyBound unless set) fails as a bad response without being held: a subscription is a text of a few MB at
// most. Requests go through the process-wide proxy factory, which applies the application's routing rule.
class ProfileDownload
{
public:
    using UserAgent = std::function<QString()>;

    ProfileDownload();
    ~ProfileDownload();

    // The whole answer; throws DownloadError. Failures are logged without the address's query.
    QCoro::Task<FileResponse> getFileResponseForUrl(QString url);

    // The user agent of each request, asked when the request is opened; by default the global user agent of the
    // core-configuration patch when it is not blank, else defaultUserAgent().
    void setUserAgent(UserAgent userAgent);
    void setTransferTimeout(std::chrono::milliseconds timeout);
    void setBodyBound(qint64 bytes);

    // "Orvane/v<version> kelvo Platform/windows".
    static QString defaultUserAgent();

private:
    ApplicationNetworkManager m_network;
    UserAgent m_userAgent;
    std::chrono::milliseconds m_transferTimeout{3000};
    qint64 m_bodyBound = profileBodyBound;
};

// The downloader of the user-interface thread.
ProfileDownload &profileDownload();
