#pragma once

#include "net/io/layered_stream.h"
#include "net/outbound/outbound.h"

#include <functional>
#include <span>
#include <vector>

namespace tamsk::net {

// What a proxy protocol's answer looks like at the start of the server's bytes.
struct AnswerParse
{
    enum class Status
    {
        complete,
        incomplete,
        invalid
    };
    Status status = Status::incomplete;
    std::size_t size = 0; // bytes of the answer itself, handed to nobody (complete only)
};
using AnswerParser = std::function<AnswerParse(std::span<const std::uint8_t>)>;

// A proxy session whose server answers (or first speaks) only once the target does: the first read waits for
// the answer (`parser`, given every byte received so far) and hands out what follows it. A server that closes
// before answering, which is how servers treat a target they cannot reach and a wrong password or uuid alike,
// is reported once through `onNoAnswer` and reads as NetErrc::closedWithoutAnswer.
class AnswerStream final : public LayeredStream
{
public:
    AnswerStream(StreamPtr inner, AnswerParser parser, std::function<void()> onNoAnswer);

    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override
    {
        return inner_->write(buffer);
    }
    awaitable<error_code> waitReadable() override
    {
        return inner_->waitReadable();
    }
    // Our end passed on before the answer: a server that closes now may have taken it for the session's end, which
    // says nothing about the target or the credentials.
    void shutdownWrite() override
    {
        if (parser_)
            onNoAnswer_ = nullptr;
        inner_->shutdownWrite();
    }
    tcp::socket *plainSocket() override
    {
        return parser_ ? nullptr : inner_->plainSocket();
    }
    tcp::socket *plainSocketAfterHead() override
    {
        return inner_->plainSocketAfterHead();
    }

private:
    awaitable<error_code> readAnswer();

    // inner_ becomes, once the answer is in, a stream that hands out the bytes that came behind it first.
    AnswerParser parser_; // null once the answer is in
    std::function<void()> onNoAnswer_;
};

// The warning for a proxy server that closed before answering, logged through the dial context's sink. The
// protocol does not tell an unreachable target from a `credential` (password, uuid) the server did not take;
// the line's delay test does.
std::function<void()> noAnswerWarning(const DialContext &context, const std::string &proxyName,
                                      const Destination &target, const std::string &credential);

} // namespace tamsk::net
