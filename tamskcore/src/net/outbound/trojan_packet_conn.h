#pragma once

#include "net/outbound/outbound.h"

#include <functional>
#include <vector>

namespace tamsk::net {

// Datagrams to any destination through a trojan UDP session (the packets of trojan_codec.h on its stream).
// A server ends such a session over one datagram it cannot frame (an answer over its own bound, a packet it
// will not take); what the session carried then is lost, but not the connection: receive() reports the loss
// once, the next datagram sent opens a new session, and waitReadable() and receive() wait for it meanwhile.
// Only close() ends the connection (waitReadable() then fails).
class TrojanPacketConn final : public PacketConn
{
public:
    // Opens a new session of the line: dialled, the UDP request written. Throws when it cannot.
    using SessionOpener = std::function<awaitable<StreamPtr>()>;

    // `log` says, naming `line`, when a session is lost (and when a new one cannot be opened).
    TrojanPacketConn(StreamPtr stream, SessionOpener openSession, std::string line, LogSink log);
    ~TrojanPacketConn() override;

    awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) override;
    awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) override;
    awaitable<error_code> waitReadable() override;
    void close() override;

private:
    // Waits until a send opens a session, or the connection closes.
    awaitable<void> awaitSession();
    void loseSession(const error_code &why);
    void warn(const std::string &text) const;

    StreamPtr stream_; // null from a lost session to the next datagram
    SessionOpener openSession_;
    std::string line_;
    LogSink log_;
    asio::steady_timer sessionOpened_; // cancelled when a session opens or the connection closes
    std::vector<std::uint8_t> received_;
    std::size_t offset_ = 0;
    std::vector<std::uint8_t> readRoom_;
    bool openFailureTold_ = false;
    bool closed_ = false;
};

} // namespace tamsk::net
