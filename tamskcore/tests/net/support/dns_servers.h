#pragma once

#include "support/external_daemon.h"
#include "support/tls_front.h"

#include <memory>
#include <string>
#include <vector>

namespace tamsk::net::fixtures {

// Real DNS servers from the system's packages on 127.0.0.1, with records given by the test. Each returns
// null when its binary is not installed (the caller skips) and otherwise a running server (ready() false
// when it did not come up).
struct DnsServer
{
    std::unique_ptr<ExternalDaemon> daemon;
    std::uint16_t port = 0;      // plain DNS over UDP and TCP
    std::uint16_t tlsPort = 0;   // DNS over TLS (dnsdist)
    std::uint16_t httpsPort = 0; // DNS over HTTPS at /dns-query (dnsdist)
    explicit operator bool() const
    {
        return daemon && daemon->ready();
    }
    // "udp://127.0.0.1:<port>" and the like.
    std::string address(const std::string &scheme = "udp") const;
};

// dnsmasq answering only from `options` ("--address=/a.test/192.0.2.1", "--host-record=b.test,192.0.2.2", ...),
// with no upstream and no hosts file, records with a TTL of 300 s.
DnsServer startDnsmasq(const TempDir &directory, const std::string &name, const std::vector<std::string> &options);
// dnsdist in front of `backendPort` with DNS over TLS and DNS over HTTPS on fresh ports, certified by
// `certificate` (for "localhost" and 127.0.0.1).
DnsServer startDnsdist(const TempDir &directory, const std::string &name, std::uint16_t backendPort,
                       const TestCertificate &certificate);

} // namespace tamsk::net::fixtures
