#pragma once

#include "common/application_network_manager.h"
#include "common/cancel_token.h"
#include "models/ip_info.h"
#include "models/result.h"
#include "services/http_exchange.h"
#include "services/probe_endpoints.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>

// The application's own HTTP requests besides the backend client and the subscription download: the two clients
// and the probes of the exit address and of connectivity. Both clients follow the application's routing rule and
// bound connecting and every pause while sending or receiving by 3 s; only statuses 200 to 299 are answers, any
// other status is a failure of kind bad response.
// - The plain client sends a desktop browser's user agent.
// - The application client sends the application's user agent as it is when the request opens (the global user
//   agent of the core-configuration patch when not blank).
class Request
{
public:
    enum class Client
    {
        plain,
        application,
    };

    static constexpr std::chrono::milliseconds clientTimeout{3000};
    // Around each probe request, from its start to the end of the answer.
    static constexpr std::chrono::milliseconds probeTimeout{3000};

    Request();
    ~Request();

    // A GET through `client`; `total` bounds the whole request when not zero. Never throws.
    QCoro::Task<HttpExchangeResult> get(Client client, QUrl url, CancelTokenPtr cancelToken,
                                        std::chrono::milliseconds total = {});

    // The exit address: every IP-information service is asked at once and the first usable answer wins, the other
    // requests are then aborted. Never an error: success with no data when the system proxy is on but the proxy
    // does not run (nothing is asked), when every service failed, or when cancelled.
    QCoro::Task<Result<IpInfo>> checkIp(CancelTokenPtr cancelToken);

    // Success with true when `url` answers with a status from 200 to 399, false for another answer. Errors:
    // "proxy_not_started" (system proxy on, proxy not running; nothing is sent), "cancelled", else the failure's
    // text.
    QCoro::Task<Result<bool>> checkConnectivity(CancelTokenPtr cancelToken, QString url);

    // The services checkIp asks, in request order; defaultIpInfoServices() unless a test points them elsewhere.
    void setIpInfoServices(QList<IpInfoService> services);

private:
    // The application client while the system-proxy switch is on, the plain one otherwise.
    static Client probeClient();

    ApplicationNetworkManager m_network;
    QList<IpInfoService> m_ipInfoServices;
};

// The requests of the user-interface thread.
Request &request();
