/*
 * Implements a FIFO of bytes stored as chunks. Each chunk is either a vector that append() fills
 * up to its capacity or a pooled buffer taken over whole by adopt(). `front_` counts the bytes
 * already consumed in the first chunk, so consume() never moves data. copyOut() and pieces() share
 * forEachPiece(), which translates an offset from the front into chunk positions.
 */
#include "net/tun/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace tamsk::net {

namespace {
constexpr std::size_t maxChunkSize = 64 * 1024;
} // namespace

void ByteQueue::append(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // An adopted chunk reports no room, so bytes appended after an adopt() always start a
        // fresh copied chunk.
        if (chunks_.empty() || chunks_.back().room() == 0) {
            // Chunks grow with the queue: a trickle costs little, a stream few allocations.
            chunks_.emplace_back();
            // The new chunk's capacity is max(incoming size, min(64 KiB, bytes queued)). Example:
            // with 10 000 bytes queued, appending 100 reserves 10 000. A large single append gets
            // a chunk of its own size.
            chunks_.back().copied.reserve(std::max(bytes.size(), std::min(maxChunkSize, size_)));
        }
        auto &last = chunks_.back().copied;
        // The actual capacity is used here, which can exceed the reserved amount.
        const auto take = std::min(bytes.size(), last.capacity() - last.size());
        last.insert(last.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        size_ += take;
    }
}

void ByteQueue::adopt(PooledBuffer buffer, std::span<const std::uint8_t> bytes)
{
    // An empty span is ignored and the buffer is released instead of being kept as an empty chunk.
    if (bytes.empty())
        return;
    chunks_.push_back(Chunk{{}, std::move(buffer), bytes});
    size_ += bytes.size();
}

template <typename Visit>
void ByteQueue::forEachPiece(std::size_t offset, std::size_t count, Visit visit) const
{
    // The offset is counted from the live front, so the consumed bytes of the first chunk are
    // skipped as well.
    offset += front_;
    for (const auto &held : chunks_) {
        if (count == 0)
            return;
        const auto chunk = held.bytes();
        // Whole chunks before the offset are skipped. A range that runs past the end simply yields
        // fewer pieces.
        if (offset >= chunk.size()) {
            offset -= chunk.size();
            continue;
        }
        const auto take = std::min(count, chunk.size() - offset);
        visit(std::span<const std::uint8_t>(chunk.data() + offset, take));
        count -= take;
        offset = 0;
    }
}

void ByteQueue::pieces(std::size_t offset, std::size_t count, std::vector<std::span<const std::uint8_t>> &out) const
{
    forEachPiece(offset, count, [&out](std::span<const std::uint8_t> piece) { out.push_back(piece); });
}

void ByteQueue::copyOut(std::size_t offset, std::uint8_t *out, std::size_t count) const
{
    forEachPiece(offset, count, [&out](std::span<const std::uint8_t> piece) {
        // `out` must have room for `count` bytes. Nothing here checks that the queue holds that
        // many.
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    });
}

void ByteQueue::consume(std::size_t count)
{
    // Requests beyond the size are clamped, so consuming too much empties the queue instead of
    // going negative.
    count = std::min(count, size_);
    size_ -= count;
    std::size_t dropped = 0;
    while (count > 0 && dropped < chunks_.size()) {
        // Example: chunks of 100 and 50 bytes with front_ 30, and consume(80). The first chunk has
        // 70 bytes left, so it is dropped and 10 remain to consume. The second chunk has 50 left,
        // so front_ becomes 10.
        const auto left = chunks_[dropped].bytes().size() - front_;
        if (count < left) {
            front_ += count;
            break;
        }
        count -= left;
        front_ = 0;
        ++dropped;
    }
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(dropped));
    // Once the queue is empty the chunk vector is released, so an idle queue holds no memory.
    if (size_ == 0)
        clear();
}

void ByteQueue::clear()
{
    // Swapping with an empty vector frees the capacity, which chunks_.clear() would keep.
    std::vector<Chunk>().swap(chunks_);
    front_ = 0;
    size_ = 0;
}

} // namespace tamsk::net
