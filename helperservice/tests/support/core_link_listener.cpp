/*
 * Implements the core-link listener on Boost.Asio with one io_context driven by hand. Each wait
 * restarts the context and runs handlers until a condition holds, a deadline passes or no work is
 * left. accept takes one connection on a loopback port chosen by the system and reads its opening
 * lines, then hands the socket to a SocketConnection that shares the same context. Any wait that
 * gives up cancels what is pending and drains the handlers, because those handlers capture locals
 * of the waiting function.
 */
#include "core_link_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <functional>
#include <istream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace helper::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Runs handlers until `done` holds, the time is up or nothing is left to wait for.
bool runUntil(asio::io_context &context, const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    // restart is needed because a context that ran out of work stays stopped. run_one_until
    // returning 0 means the deadline passed or nothing was pending, so the loop ends. done() is
    // checked once more so that a condition met by the last handler counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    context.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (context.run_one_until(deadline) == 0)
            break;
    }
    return done();
}

#ifdef _WIN32
bool runsUnderWine()
{
    // Tells Wine apart by whether ntdll exports wine_get_version.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The core's process, opened while it certainly runs (it has just connected), so its id cannot be reused.
class CoreProcessWatch
{
public:
    explicit CoreProcessWatch(const std::string &processId)
        : process_(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(processId))))
    {
    }
    CoreProcessWatch(const CoreProcessWatch &) = delete;
    CoreProcessWatch &operator=(const CoreProcessWatch &) = delete;
    ~CoreProcessWatch()
    {
        if (process_ != nullptr)
            CloseHandle(process_);
    }
    bool ended() const
    {
        // A zero wait only polls; WAIT_OBJECT_0 means the process has exited.
        return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
    }

private:
    HANDLE process_;
};
#endif

// Cancels what is still pending on the socket and lets its handlers finish, before their state goes.
void drain(asio::io_context &context, auto &socketOrAcceptor)
{
    // Errors from cancel are ignored. run_for gives the aborted handlers up to one second to run
    // while the locals they reference still exist.
    boost::system::error_code ignored;
    socketOrAcceptor.cancel(ignored);
    context.restart();
    context.run_for(std::chrono::seconds(1));
}

class SocketConnection final : public CoreLinkListener::Connection
{
public:
    SocketConnection(asio::io_context &context, tcp::socket socket, std::string secret,
                     [[maybe_unused]] const std::string &processId)
        : context_(context), socket_(std::move(socket)), secret_(std::move(secret))
#ifdef _WIN32
          ,
          process_(processId)
#endif
    {
    }
    const std::string &secretLine() const override
    {
        return secret_;
    }
    void sendScript(const std::string &script) override
    {
        // Each script goes as one newline-ended line and write errors are dropped, so a core that
        // has already gone is noticed only through waitClosed.
        boost::system::error_code error;
        asio::write(socket_, asio::buffer(script + "\n"), error);
    }
    bool waitClosed(std::chrono::milliseconds timeout) override
    {
        // Reads and discards until a read fails; any error other than cancellation counts as the
        // peer closing. readMore and scratch live on this frame, which is why a wait that ends
        // without closed drains before returning.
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
        const bool ended = runUntilClosedOrEnded(closed, timeout);
        if (!closed)
            drain(context_, socket_);
        // Under Wine this may be true while closed is still false, when the process ended first.
        return ended;
    }

private:
    bool runUntilClosedOrEnded(const bool &closed, std::chrono::milliseconds timeout)
    {
#ifdef _WIN32
        // Wine's server now and then keeps the socket of a killed process open (real Windows closes it with
        // the process): there the end of the process counts, looked at between short waits on the socket.
        if (runsUnderWine()) {
            // Each pass waits at most 100 ms on the socket, then polls the process. A 250 ms
            // timeout gives waits of about 100, 100, 50 and a last zero-length one before false.
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (runUntil(
                        context_, [&] { return closed; },
                        std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(100))) ||
                    process_.ended())
                    return true;
                if (left.count() <= 0)
                    return false;
            }
        }
#endif
        return runUntil(
            context_, [&] { return closed; }, timeout);
    }

    asio::io_context &context_;
    tcp::socket socket_;
    std::string secret_;
#ifdef _WIN32
    CoreProcessWatch process_;
#endif
};

} // namespace

struct CoreLinkListener::Impl
{
    asio::io_context context;
    // Port 0 lets the system pick a free loopback port, which port() then reports.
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
    // socket, lineBuffer, lines and readLine are locals captured by reference in the handlers, so
    // every way out must leave no handler pending.
    tcp::socket socket(impl_->context);
    asio::streambuf lineBuffer;
    // The secret, and on Windows the core's process id.
#ifdef _WIN32
    constexpr std::size_t lineCount = 2;
#else
    // The first line becomes the secret and the last the process id; with one line both are the
    // same line.
    constexpr std::size_t lineCount = 1;
#endif
    std::vector<std::string> lines;
    std::function<void()> readLine = [&] {
        // A read error ends the chain silently, and the wait below then times out. Bytes read past
        // the newline stay in lineBuffer for the next getline.
        asio::async_read_until(socket, lineBuffer, '\n', [&](boost::system::error_code readError, std::size_t) {
            if (readError)
                return;
            std::istream text(&lineBuffer);
            // getline drops the newline; a carriage return before it would stay in the line.
            std::getline(text, lines.emplace_back());
            if (lines.size() < lineCount)
                readLine();
        });
    };
    impl_->acceptor.async_accept(socket, [&](boost::system::error_code error) {
        if (!error)
            readLine();
    });
    // On a time-out both the accept and any read are cancelled and drained before the locals go.
    if (!runUntil(
            impl_->context, [&] { return lines.size() == lineCount; }, timeout)) {
        drain(impl_->context, impl_->acceptor);
        drain(impl_->context, socket);
        return nullptr;
    }
    // The connection takes the socket but uses this listener's context, so the listener must
    // outlive it.
    return std::make_unique<SocketConnection>(impl_->context, std::move(socket), lines.front(), lines.back());
}

} // namespace helper::test
