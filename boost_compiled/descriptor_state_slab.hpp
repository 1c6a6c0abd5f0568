// Where Asio's reactor keeps the state of each descriptor it has registered.
//
// The reactor pools these states for reuse until its io_context ends, so every state ever made stays. Taken from
// the heap they sit between the connections' own blocks, two per relayed connection, and once the connections
// close the free heap around them is cut into pieces smaller than a page, which malloc_trim cannot hand back:
// 9,500 closed tunnels kept 35 MiB resident. Carved from mappings of their own, the states stay together and the
// heap the connections used can be given back whole.
#pragma once

#include <boost/asio/detail/config.hpp>

#if defined(BOOST_ASIO_HAS_EPOLL) && !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT)

#include <boost/asio/detail/epoll_reactor.hpp>
#include <boost/asio/detail/object_pool.hpp>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define DESCRIPTOR_STATE_SLAB_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DESCRIPTOR_STATE_SLAB_UNDER_ASAN 1
#endif
#endif
#ifdef DESCRIPTOR_STATE_SLAB_UNDER_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include <cstddef>
#include <mutex>
#include <new>

namespace boost::asio::detail {

// Fixed-size blocks from 256 KiB mappings, never unmapped (the pool above keeps its states anyway); blocks of
// destroyed states are reused.
class DescriptorStateSlab
{
public:
    static DescriptorStateSlab &instance()
    {
        static DescriptorStateSlab slab;
        return slab;
    }

    void *allocate()
    {
        std::lock_guard lock(mutex_);
        if (free_) {
            auto *block = free_;
            free_ = free_->next;
            return block;
        }
        // A distance, not next_ + blockSize: before the first chunk both are null, and no offset may be added to null.
        if (static_cast<std::size_t>(end_ - next_) < blockSize) {
            void *chunk = ::mmap(nullptr, chunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (chunk == MAP_FAILED)
                throw std::bad_alloc();
#ifdef DESCRIPTOR_STATE_SLAB_UNDER_ASAN
            // The states hold the reactor's pending operations: the leak checker must see them as live.
            __lsan_register_root_region(chunk, chunkSize);
#endif
            next_ = static_cast<char *>(chunk);
            end_ = next_ + chunkSize;
        }
        auto *block = next_;
        next_ += blockSize;
        return block;
    }

    void release(void *block)
    {
        std::lock_guard lock(mutex_);
        free_ = new (block) FreeBlock{free_};
    }

private:
    struct FreeBlock
    {
        FreeBlock *next;
    };
    static constexpr std::size_t alignment = alignof(std::max_align_t) > alignof(epoll_reactor::descriptor_state)
                                                 ? alignof(std::max_align_t)
                                                 : alignof(epoll_reactor::descriptor_state);
    static constexpr std::size_t blockSize =
        (sizeof(epoll_reactor::descriptor_state) + alignment - 1) / alignment * alignment;
    static constexpr std::size_t chunkSize = 256 * 1024;

    std::mutex mutex_;
    FreeBlock *free_ = nullptr;
    char *next_ = nullptr;
    char *end_ = nullptr;
};

template <>
inline epoll_reactor::descriptor_state *object_pool_access::create<epoll_reactor::descriptor_state, bool>(bool locking)
{
    auto &slab = DescriptorStateSlab::instance();
    void *block = slab.allocate();
    try {
        return new (block) epoll_reactor::descriptor_state(locking);
    } catch (...) {
        slab.release(block);
        throw;
    }
}

template <>
inline void object_pool_access::destroy<epoll_reactor::descriptor_state>(epoll_reactor::descriptor_state *state)
{
    state->~descriptor_state();
    DescriptorStateSlab::instance().release(state);
}

} // namespace boost::asio::detail

#endif
