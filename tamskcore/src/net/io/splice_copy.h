#pragma once

#include "net/io/asio_types.h"

#include <cstdint>
#include <functional>

namespace tamsk::net {

// Moves exactly `size` bytes from `from` to `to` through a pooled pipe with splice(): the bytes never enter user
// space. For a body whose length its framing told, once its head has been read. Puts both sockets in
// non-blocking mode. False (nothing moved) when no pipe is to be had or on a system without splice(); throws on
// I/O errors and on eof before `size` bytes. `counted` is told every count written.
awaitable<bool> spliceExactly(tcp::socket &from, tcp::socket &to, std::uint64_t size,
                              const std::function<void(std::size_t)> &counted);

} // namespace tamsk::net
