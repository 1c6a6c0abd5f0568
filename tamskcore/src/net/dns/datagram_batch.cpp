/*
 * Keeps capacity fixed slots in one buffer for the datagrams of a receive(), and a queue of
 * replies for flush(). A caller receives, reads slots below the returned count through datagram()
 * and sender(), queues replies, then flushes, which empties the queue. The next receive()
 * overwrites the slots. The Linux build moves a batch per recvmmsg and per sendmmsg call; the
 * other build loops over single non-blocking calls.
 */
#include "net/dns/datagram_batch.h"

#if defined(__linux__)
#include <sys/socket.h>
#endif

#include <array>
#include <cstring>

namespace tamsk::net {

// Slot i starts at i × datagramSize; e.g. 512-byte slots take 32 × 512 = 16384 bytes.
DatagramBatch::DatagramBatch(std::size_t datagramSize)
    : datagramSize_(datagramSize), buffers_(capacity * datagramSize), sizes_(capacity), senders_(capacity)
{
    // Only reserved: more replies than capacity can be queued, and flush() sends them in rounds.
    replies_.reserve(capacity);
}

std::span<const std::uint8_t> DatagramBatch::datagram(std::size_t index) const
{
    return {buffers_.data() + index * datagramSize_, sizes_[index]};
}

const udp::endpoint &DatagramBatch::sender(std::size_t index) const
{
    return senders_[index];
}

void DatagramBatch::reply(std::size_t index, std::vector<std::uint8_t> bytes)
{
    replies_.emplace_back(senders_[index], std::move(bytes));
}

void DatagramBatch::replyTo(const udp::endpoint &to, std::vector<std::uint8_t> bytes)
{
    replies_.emplace_back(to, std::move(bytes));
}

#if defined(__linux__)

std::size_t DatagramBatch::receive(udp::socket &socket)
{
    std::array<mmsghdr, capacity> headers{};
    std::array<iovec, capacity> vectors{};
    std::array<sockaddr_storage, capacity> addresses{};
    for (std::size_t i = 0; i < capacity; ++i) {
        vectors[i] = {buffers_.data() + i * datagramSize_, datagramSize_};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_name = &addresses[i];
        // An in-out field: the kernel writes back the length of the sender's address.
        headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    const int count = ::recvmmsg(socket.native_handle(), headers.data(), capacity, MSG_DONTWAIT, nullptr);
    if (count <= 0) {
        // EWOULDBLOCK becomes EAGAIN so that nothing waiting has one code; a count of 0 is
        // reported as would_block too.
        error_ = count < 0 ? error_code(errno == EWOULDBLOCK ? EAGAIN : errno, asio::error::get_system_category())
                           : error_code(asio::error::would_block);
        return 0;
    }
    error_ = {};
    for (int i = 0; i < count; ++i) {
        // msg_len is the datagram's size as received, at most the slot's datagramSize bytes.
        sizes_[i] = headers[i].msg_len;
        auto &sender = senders_[i];
        // The raw sockaddr is copied into the endpoint, capped at the endpoint's storage.
        const auto length = std::min<std::size_t>(headers[i].msg_hdr.msg_namelen, sender.capacity());
        std::memcpy(sender.data(), &addresses[i], length);
        sender.resize(length);
    }
    return static_cast<std::size_t>(count);
}

void DatagramBatch::flush(udp::socket &socket)
{
    std::array<mmsghdr, capacity> headers{};
    std::array<iovec, capacity> vectors{};
    // Rounds of at most capacity: e.g. 70 queued replies take sendmmsg calls for 32, 32 and 6.
    for (std::size_t start = 0; start < replies_.size(); start += capacity) {
        const auto count = std::min(replies_.size() - start, capacity);
        for (std::size_t i = 0; i < count; ++i) {
            auto &[to, bytes] = replies_[start + i];
            vectors[i] = {bytes.data(), bytes.size()};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
            headers[i].msg_hdr.msg_name = to.data();
            headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
        }
        ::sendmmsg(socket.native_handle(), headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
    }
    replies_.clear();
}

#else

std::size_t DatagramBatch::receive(udp::socket &socket)
{
    std::size_t count = 0;
    error_ = {};
    for (; count < capacity; ++count) {
        error_code ec;
        sizes_[count] = socket.receive_from(asio::buffer(buffers_.data() + count * datagramSize_, datagramSize_),
                                            senders_[count], 0, ec);
        if (ec) {
            // An error is kept only when no datagram came, so a partly filled batch reports
            // success; the loop ends at the first would_block.
            if (count == 0)
                error_ = ec;
            break;
        }
    }
    return count;
}

void DatagramBatch::flush(udp::socket &socket)
{
    for (auto &[to, bytes] : replies_) {
        error_code ignored;
        socket.send_to(asio::buffer(bytes), to, 0, ignored);
    }
    replies_.clear();
}

#endif

} // namespace tamsk::net
