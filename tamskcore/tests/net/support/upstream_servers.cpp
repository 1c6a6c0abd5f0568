/*
 * Starts proxy daemons installed on the system for tests, and describes each one as a proxy
 * definition for the engine. Every start function follows the same steps. It looks up the binary
 * and returns an empty Upstream when it is absent. Otherwise it takes a free loopback port, writes
 * a configuration file or arguments into the test's TempDir and launches the daemon through
 * ExternalDaemon with a log file beside it. Finally it fills `definition` with the same port and
 * secrets. onlyThrough wraps such a definition in a profile whose single MATCH rule sends every
 * connection through it.
 */
#include "support/upstream_servers.h"
#include "test_ports/free_loopback_port.h"

#include "support/tls_front.h"

#include <unistd.h>

namespace tamsk::net::fixtures {

namespace {

nlohmann::json definitionOf(const std::string &name, const std::string &type, std::uint16_t port)
{
    return {{"name", name}, {"type", type}, {"server", "127.0.0.1"}, {"port", port}};
}

// A certificate for localhost and 127.0.0.1, written to the test's directory: the certificate and key files.
std::pair<std::string, std::string> writeTestCertificate(const TempDir &directory, const std::string &name)
{
    // Each call makes a new key. The file names start with `name`, so several servers can share
    // one directory.
    auto certificate = TestCertificate::generate();
    return {directory.write(name + "-cert.pem", certificate.certificatePem).string(),
            directory.write(name + "-key.pem", certificate.keyPem).string()};
}

} // namespace

nlohmann::json onlyThrough(const nlohmann::json &definition)
{
    nlohmann::json config;
    config["proxies"] = nlohmann::json::array({definition});
    // For a definition named "up", the rules become ["MATCH,up"].
    config["rules"] = {"MATCH," + definition["name"].get<std::string>()};
    return config;
}

Upstream startTinyproxy(const TempDir &directory, const std::string &name, std::optional<Credentials> credentials)
{
    Upstream upstream;
    auto binary = findBinary("tinyproxy");
    // An Upstream with no daemon converts to false, which tells the caller to skip.
    if (!binary)
        return upstream;
    upstream.port = test_ports::freeLoopbackPort();
    std::string config = "Port " + std::to_string(upstream.port) +
                         "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                         "MaxClients 200\nLogLevel Error\n";
    // The same user and password go into both the daemon's configuration and the definition, so
    // the engine's authentication matches what the daemon expects.
    if (credentials)
        config += "BasicAuth " + credentials->user + " " + credentials->password + "\n";
    auto file = directory.write(name + "-tinyproxy.conf", config);
    // "-d" keeps tinyproxy in the foreground, and "-c" names the configuration file written above.
    upstream.daemon = std::make_unique<ExternalDaemon>(*binary, std::vector<std::string>{"-d", "-c", file.string()},
                                                       upstream.port, directory.path() / (name + "-tinyproxy.log"));
    upstream.definition = definitionOf(name, "http", upstream.port);
    if (credentials) {
        upstream.definition["username"] = credentials->user;
        upstream.definition["password"] = credentials->password;
    }
    return upstream;
}

Upstream startMicrosocks(const TempDir &directory, const std::string &name, std::optional<Credentials> credentials)
{
    Upstream upstream;
    auto binary = findBinary("microsocks");
    if (!binary)
        return upstream;
    upstream.port = test_ports::freeLoopbackPort();
    std::vector<std::string> arguments{"-i", "127.0.0.1", "-p", std::to_string(upstream.port)};
    // microsocks takes the user with "-u" and the password with "-P".
    if (credentials)
        arguments.insert(arguments.end(), {"-u", credentials->user, "-P", credentials->password});
    upstream.daemon = std::make_unique<ExternalDaemon>(*binary, arguments, upstream.port,
                                                       directory.path() / (name + "-microsocks.log"));
    upstream.definition = definitionOf(name, "socks5", upstream.port);
    if (credentials) {
        upstream.definition["username"] = credentials->user;
        upstream.definition["password"] = credentials->password;
    }
    return upstream;
}

Upstream startDante(const TempDir &directory, const std::string &name)
{
    Upstream upstream;
    auto binary = findBinary("danted");
    if (!binary)
        return upstream;
    upstream.port = test_ports::freeLoopbackPort();
    // When the test runs as root, danted's configuration names the privileged and unprivileged
    // users. Otherwise these lines are left out.
    std::string user = ::geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "";
    // The server listens and sends its outgoing traffic on 127.0.0.1. It accepts only loopback
    // clients, without authentication, and allows CONNECT and UDP association.
    auto file =
        directory.write(name + "-danted.conf",
                        "logoutput: stderr\n"
                        "internal: 127.0.0.1 port = " +
                            std::to_string(upstream.port) +
                            "\n"
                            "external: 127.0.0.1\n"
                            "socksmethod: none\nclientmethod: none\n" +
                            user +
                            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                            // Logged sessions let a test see that sockd itself carried its traffic.
                            "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect udpassociate udpreply\n"
                            "  log: connect disconnect\n}\n");
    // "-f" names the configuration file and "-N 2" starts two server processes.
    upstream.daemon =
        std::make_unique<ExternalDaemon>(*binary, std::vector<std::string>{"-f", file.string(), "-N", "2"},
                                         upstream.port, directory.path() / (name + "-danted.log"));
    upstream.definition = definitionOf(name, "socks5", upstream.port);
    // The definition turns UDP on because the configuration allows udpassociate and udpreply.
    upstream.definition["udp"] = true;
    return upstream;
}

Upstream startShadowsocks(const TempDir &directory, const std::string &name, const std::string &cipher,
                          const std::string &password)
{
    Upstream upstream;
    auto binary = findBinary("ss-server");
    if (!binary)
        return upstream;
    upstream.port = test_ports::freeLoopbackPort();
    // With the largest MTU its UDP buffers take datagrams of every size (by default it cuts them at 2,794 bytes).
    upstream.daemon = std::make_unique<ExternalDaemon>(
        *binary,
        std::vector<std::string>{"-s", "127.0.0.1", "-p", std::to_string(upstream.port), "-k", password, "-m", cipher,
                                 "-u", "-t", "30", "--mtu", "65535"},
        upstream.port, directory.path() / (name + "-ss-server.log"));
    upstream.definition = definitionOf(name, "ss", upstream.port);
    upstream.definition["cipher"] = cipher;
    upstream.definition["password"] = password;
    upstream.definition["udp"] = true;
    return upstream;
}

Upstream startV2rayServer(const TempDir &directory, const std::string &name, const std::string &protocol,
                          const std::string &secret, V2rayTransport transport)
{
    Upstream upstream;
    auto binary = findBinary("v2ray");
    if (!binary)
        return upstream;
    upstream.port = test_ports::freeLoopbackPort();
    // TLS covers the tls and wss transports, and WebSocket covers ws and wss; for example, wss
    // sets both flags.
    const bool tls = transport == V2rayTransport::tls || transport == V2rayTransport::wss;
    const bool webSocket = transport == V2rayTransport::ws || transport == V2rayTransport::wss;

    nlohmann::json settings;
    // trojan users are given a password, and vless users an id with decryption "none". Every other
    // protocol, vmess among them, gets an id with alterId 0.
    if (protocol == "trojan")
        settings["clients"] = {{{"password", secret}}};
    else if (protocol == "vless")
        settings = {{"clients", {{{"id", secret}}}}, {"decryption", "none"}};
    else
        settings["clients"] = {{{"id", secret}, {"alterId", 0}}};
    nlohmann::json stream{{"network", webSocket ? "ws" : "tcp"}, {"security", tls ? "tls" : "none"}};
    if (tls) {
        // A certificate is written only when TLS is in use.
        auto [certificate, key] = writeTestCertificate(directory, name);
        stream["tlsSettings"] = {{"certificates", {{{"certificateFile", certificate}, {"keyFile", key}}}}};
    }
    if (webSocket)
        stream["wsSettings"] = {{"path", "/tunnel"}};
    // The freedom outbound sends the traffic the inbound decodes straight to its destination.
    nlohmann::json config{{"log", {{"loglevel", "warning"}}},
                          {"inbounds",
                           {{{"listen", "127.0.0.1"},
                             {"port", upstream.port},
                             {"protocol", protocol},
                             {"settings", settings},
                             {"streamSettings", stream}}}},
                          {"outbounds", {{{"protocol", "freedom"}}}}};
    auto file = directory.write(name + "-v2ray.json", config.dump());
    upstream.daemon = std::make_unique<ExternalDaemon>(*binary, std::vector<std::string>{"-config", file.string()},
                                                       upstream.port, directory.path() / (name + "-v2ray.log"));
    upstream.definition = definitionOf(name, protocol, upstream.port);
    // trojan keeps its secret under "password"; vmess and vless keep it under "uuid".
    upstream.definition[protocol == "trojan" ? "password" : "uuid"] = secret;
    if (protocol == "vmess") {
        upstream.definition["alterId"] = 0;
        upstream.definition["cipher"] = "auto";
    }
    // The "tls" key is set for vmess and vless only. Every TLS case gets skip-cert-verify because
    // the certificate is self-signed and made for this test.
    if (tls && protocol != "trojan")
        upstream.definition["tls"] = true;
    if (tls)
        upstream.definition["skip-cert-verify"] = true;
    if (webSocket) {
        upstream.definition["network"] = "ws";
        // The Host header "localhost" matches the name in the test certificate.
        upstream.definition["ws-opts"] = {{"path", "/tunnel"}, {"headers", {{"Host", "localhost"}}}};
    }
    upstream.definition["udp"] = true;
    return upstream;
}

Upstream startTrojanServer(const TempDir &directory, const std::string &name, const std::string &password)
{
    Upstream upstream;
    auto binary = findBinary("trojan");
    if (!binary)
        return upstream;
    upstream.port = test_ports::freeLoopbackPort();
    auto [certificate, key] = writeTestCertificate(directory, name);
    // remote_addr and remote_port give where trojan sends what it cannot read. The port is taken
    // as free and nothing here listens on it.
    nlohmann::json config{{"run_type", "server"},
                          {"local_addr", "127.0.0.1"},
                          {"local_port", upstream.port},
                          {"remote_addr", "127.0.0.1"},
                          {"remote_port", test_ports::freeLoopbackPort()},
                          {"password", {password}},
                          {"log_level", 1},
                          {"ssl", {{"cert", certificate}, {"key", key}, {"alpn", {"http/1.1"}}}}};
    auto file = directory.write(name + "-trojan.json", config.dump());
    upstream.daemon = std::make_unique<ExternalDaemon>(*binary, std::vector<std::string>{"-c", file.string()},
                                                       upstream.port, directory.path() / (name + "-trojan.log"));
    upstream.definition = definitionOf(name, "trojan", upstream.port);
    upstream.definition["password"] = password;
    // The SNI "localhost" matches the certificate's subjectAltName.
    upstream.definition["sni"] = "localhost";
    upstream.definition["skip-cert-verify"] = true;
    upstream.definition["udp"] = true;
    return upstream;
}

} // namespace tamsk::net::fixtures
