#include "core_link_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <istream>

namespace helper::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Runs handlers until `done` holds, the time is up or nothing is left to wait for.
bool runUntil(asio::io_context &context, const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    context.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (context.run_one_until(deadline) == 0)
            break;
    }
    return done();
}

// Cancels what is still pending on the socket and lets its handlers finish, before their state goes.
void drain(asio::io_context &context, auto &socketOrAcceptor)
{
    boost::system::error_code ignored;
    socketOrAcceptor.cancel(ignored);
    context.restart();
    context.run_for(std::chrono::seconds(1));
}

class SocketConnection final : public CoreLinkListener::Connection
{
public:
    SocketConnection(asio::io_context &context, tcp::socket socket, std::string secret)
        : context_(context), socket_(std::move(socket)), secret_(std::move(secret))
    {
    }
    const std::string &secretLine() const override
    {
        return secret_;
    }
    void sendScript(const std::string &script) override
    {
        boost::system::error_code error;
        asio::write(socket_, asio::buffer(script + "\n"), error);
    }
    bool waitClosed(std::chrono::milliseconds timeout) override
    {
        bool closed = false;
        std::array<char, 256> scratch;
        std::function<void()> readMore = [&] {
            socket_.async_read_some(asio::buffer(scratch), [&](boost::system::error_code error, std::size_t) {
                if (error)
                    closed = error != asio::error::operation_aborted;
                else
                    readMore();
            });
        };
        readMore();
        if (!runUntil(
                context_, [&] { return closed; }, timeout))
            drain(context_, socket_);
        return closed;
    }

private:
    asio::io_context &context_;
    tcp::socket socket_;
    std::string secret_;
};

} // namespace

struct CoreLinkListener::Impl
{
    asio::io_context context;
    tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
};

CoreLinkListener::CoreLinkListener() : impl_(std::make_unique<Impl>()) {}

CoreLinkListener::~CoreLinkListener() = default;

std::uint16_t CoreLinkListener::port() const
{
    return impl_->acceptor.local_endpoint().port();
}

std::unique_ptr<CoreLinkListener::Connection> CoreLinkListener::accept(std::chrono::milliseconds timeout)
{
    tcp::socket socket(impl_->context);
    asio::streambuf lineBuffer;
    std::optional<std::string> secret;
    impl_->acceptor.async_accept(socket, [&](boost::system::error_code error) {
        if (error)
            return;
        asio::async_read_until(socket, lineBuffer, '\n', [&](boost::system::error_code readError, std::size_t) {
            if (readError)
                return;
            std::istream text(&lineBuffer);
            std::string line;
            std::getline(text, line);
            secret = line;
        });
    });
    if (!runUntil(
            impl_->context, [&] { return secret.has_value(); }, timeout)) {
        drain(impl_->context, impl_->acceptor);
        drain(impl_->context, socket);
        return nullptr;
    }
    return std::make_unique<SocketConnection>(impl_->context, std::move(socket), *secret);
}

} // namespace helper::test
