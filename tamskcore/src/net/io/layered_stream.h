#pragma once

#include "net/io/stream.h"

#include <utility>

namespace tamsk::net {

// A layer over another stream (TLS, WebSocket, a proxy protocol's framing, bytes handed out first): it runs on the
// inner stream's executor, and its half-close and close are the inner stream's unless the layer overrides them.
class LayeredStream : public Stream
{
public:
    explicit LayeredStream(StreamPtr inner) : inner_(std::move(inner)) {}

    asio::any_io_executor executor() override
    {
        return inner_->executor();
    }
    void shutdownWrite() override
    {
        inner_->shutdownWrite();
    }
    void close() override
    {
        inner_->close();
    }

protected:
    StreamPtr inner_;
};

} // namespace tamsk::net
