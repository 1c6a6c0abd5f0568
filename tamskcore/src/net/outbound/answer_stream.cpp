/*
 * Holds back reads until a proxy's answer arrives. The first readSome runs readAnswer, which
 * gathers server bytes and asks the parser whether the answer is complete. Once it is, inner_ is
 * replaced by a prefixed stream holding the leftover bytes, and the parser is cleared so later
 * reads go straight through. noAnswerWarning builds the callback that logs a server closing before
 * it answered.
 */
#include "net/outbound/answer_stream.h"

#include "net/io/net_error.h"
#include "net/io/prefixed_stream.h"

namespace tamsk::net {

AnswerStream::AnswerStream(StreamPtr inner, AnswerParser parser, std::function<void()> onNoAnswer)
    : LayeredStream(std::move(inner)), parser_(std::move(parser)), onNoAnswer_(std::move(onNoAnswer))
{
}

awaitable<error_code> AnswerStream::readAnswer()
{
    // The parser sees at most 64 KiB; reads come in 16 KiB steps, so the buffer grows before each
    // read and is trimmed to what arrived.
    constexpr std::size_t maxAnswer = 64 * 1024;
    std::vector<std::uint8_t> received;
    for (;;) {
        auto old = received.size();
        received.resize(old + 16 * 1024);
        auto [ec, n] = co_await inner_->readSome(asio::buffer(received.data() + old, 16 * 1024));
        received.resize(old + n);
        if (ec) {
            if (ec == asio::error::eof || ec == asio::error::connection_reset) {
                if (onNoAnswer_)
                    std::exchange(onNoAnswer_, nullptr)();
                co_return make_error_code(NetErrc::closedWithoutAnswer);
            }
            co_return ec;
        }
        auto parse = parser_(received);
        if (parse.status == AnswerParse::Status::invalid || received.size() > maxAnswer)
            co_return make_error_code(NetErrc::protocolError);
        if (parse.status == AnswerParse::Status::complete) {
            // Drops the answer itself: with 14 bytes received and a 4-byte answer, the other 10
            // are replayed by the prefixed stream before any new read.
            received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(parse.size));
            inner_ = PrefixedStream::wrap(std::move(inner_), std::move(received));
            parser_ = nullptr;
            onNoAnswer_ = nullptr;
            co_return error_code{};
        }
    }
}

awaitable<IoResult> AnswerStream::readSome(asio::mutable_buffer buffer)
{
    if (parser_)
        if (auto ec = co_await readAnswer())
            co_return IoResult{ec, 0};
    co_return co_await inner_->readSome(buffer);
}

std::function<void()> noAnswerWarning(const DialContext &context, const std::string &proxyName,
                                      const Destination &target, const std::string &credential)
{
    // Without a log sink no callback is returned, and readAnswer then skips the warning.
    if (!context.log)
        return nullptr;
    return [log = context.log,
            text = "[TCP] " + target.toString() + " via " + proxyName +
                   ": the proxy server closed the connection without answering: the target may be out of its reach, "
                   "or the server did not take the line's " +
                   credential +
                   " (then the line's delay test fails the same way)"] { log(config::LogLevel::Warning, text); };
}

} // namespace tamsk::net
