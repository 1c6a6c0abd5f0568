#include "support/dns_servers.h"
#include "test_ports/free_loopback_port.h"

#include <unistd.h>

namespace tamsk::net::fixtures {

std::string DnsServer::address(const std::string &scheme) const
{
    if (scheme == "tls")
        return "tls://127.0.0.1:" + std::to_string(tlsPort);
    if (scheme == "https")
        return "https://127.0.0.1:" + std::to_string(httpsPort) + "/dns-query";
    return scheme + "://127.0.0.1:" + std::to_string(port);
}

DnsServer startDnsmasq(const TempDir &directory, const std::string &name, const std::vector<std::string> &options)
{
    DnsServer server;
    auto binary = findBinary("dnsmasq");
    if (!binary)
        return server;
    server.port = test_ports::freeLoopbackPort();
    // With the config file and the resolv and hosts sources turned off, the only records dnsmasq
    // serves are the ones the caller passes in `options`.
    std::vector<std::string> arguments{"--keep-in-foreground", "--conf-file=/dev/null",
                                       "--no-resolv",          "--no-hosts",
                                       "--pid-file=",          "--listen-address=127.0.0.1",
                                       "--bind-interfaces",    "--port=" + std::to_string(server.port),
                                       "--local-ttl=300",      "--log-facility=-"};
    if (::getuid() == 0)
        arguments.push_back("--user=root"); // no switch to "nobody", which may not exist in a container
    // The caller's options go after the fixed arguments.
    arguments.insert(arguments.end(), options.begin(), options.end());
    server.daemon =
        std::make_unique<ExternalDaemon>(*binary, arguments, server.port, directory.path() / (name + "-dnsmasq.log"));
    return server;
}

DnsServer startDnsdist(const TempDir &directory, const std::string &name, std::uint16_t backendPort,
                       const TestCertificate &certificate)
{
    DnsServer server;
    auto binary = findBinary("dnsdist");
    if (!binary)
        return server;
    server.port = test_ports::freeLoopbackPort();
    // The three listeners get separate ports, each picked on its own.
    server.tlsPort = test_ports::freeLoopbackPort();
    server.httpsPort = test_ports::freeLoopbackPort();
    auto cert = directory.write(name + "-cert.pem", certificate.certificatePem);
    auto key = directory.write(name + "-key.pem", certificate.keyPem);
    auto local = [](std::uint16_t port) { return "\"127.0.0.1:" + std::to_string(port) + "\""; };
    // The Lua config adds the plain listener, the backend at `backendPort`, and DoT and DoH
    // listeners that use the certificate and key paths written above.
    std::string config = "setSecurityPollSuffix(\"\")\n"
                         "setLocal(" +
                         local(server.port) +
                         ")\n"
                         "newServer({address=" +
                         local(backendPort) +
                         "})\n"
                         "addTLSLocal(" +
                         local(server.tlsPort) + ", \"" + cert.string() + "\", \"" + key.string() +
                         "\")\n"
                         "addDOHLocal(" +
                         local(server.httpsPort) + ", \"" + cert.string() + "\", \"" + key.string() +
                         "\", \"/dns-query\")\n";
    auto file = directory.write(name + "-dnsdist.conf", config);
    // ExternalDaemon is given httpsPort here, whereas dnsmasq is given its plain port.
    server.daemon = std::make_unique<ExternalDaemon>(
        *binary, std::vector<std::string>{"--supervised", "--disable-syslog", "-C", file.string()}, server.httpsPort,
        directory.path() / (name + "-dnsdist.log"));
    return server;
}

} // namespace tamsk::net::fixtures
