// Fixed-size blocks for the nodes of a bank's maps.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace PropertyDetail
{
/// Hands out blocks of the size of its first request, carved from chunks that grow with
/// the pool (up to 4,096 blocks each); a freed block is kept for the next request and
/// every chunk is released with the pool. A bank of many thousand properties so makes
/// a few dozen allocations for its nodes instead of one per property, and releases them
/// as few. A request of any other size goes to operator new.
/// Not synchronised; used by one thread at a time.
class BlockPool
{
  public:
    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    void* Allocate(std::size_t size)
    {
        if (m_blockSize == 0)
            m_blockSize = RoundUp(size);
        if (RoundUp(size) != m_blockSize)
            return ::operator new(size);
        if (m_free != nullptr)
        {
            FreeBlock* block = m_free;
            m_free = block->next;
            return block;
        }
        if (m_left == 0)
            AddChunk();
        void* block = m_next;
        m_next += m_blockSize;
        --m_left;
        return block;
    }

    void Free(void* block, std::size_t size) noexcept
    {
        if (RoundUp(size) != m_blockSize)
        {
            ::operator delete(block);
            return;
        }
        m_free = new (block) FreeBlock{m_free};
    }

  private:
    struct FreeBlock
    {
        FreeBlock* next;
    };

    static std::size_t RoundUp(std::size_t size)
    {
        const std::size_t alignment = alignof(std::max_align_t);
        const std::size_t atLeast = size < sizeof(FreeBlock) ? sizeof(FreeBlock) : size;
        return (atLeast + alignment - 1) / alignment * alignment;
    }

    void AddChunk()
    {
        const std::size_t blocks = m_chunkBlocks;
        m_chunks.emplace_back(new unsigned char[blocks * m_blockSize]);
        m_next = m_chunks.back().get();
        m_left = blocks;
        if (m_chunkBlocks < 4096)
            m_chunkBlocks *= 2;
    }

    std::size_t m_blockSize = 0;
    std::size_t m_chunkBlocks = 16;
    std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
    unsigned char* m_next = nullptr;
    std::size_t m_left = 0;
    FreeBlock* m_free = nullptr;
};

/// A standard allocator over a shared BlockPool, for node-based containers (each node
/// is allocated alone). A copy of a container gets a pool of its own; moves and swaps
/// take the pool along with the nodes.
template <class T> class PoolAllocator
{
  public:
    typedef T value_type;
    typedef std::true_type propagate_on_container_move_assignment;
    typedef std::true_type propagate_on_container_swap;
    typedef std::false_type is_always_equal;

    PoolAllocator() : m_pool(std::make_shared<BlockPool>())
    {
    }
    // Copied, never moved: a container moved from keeps a pool to allocate from.
    PoolAllocator(const PoolAllocator&) = default;
    PoolAllocator& operator=(const PoolAllocator&) = default;
    template <class U> PoolAllocator(const PoolAllocator<U>& other) noexcept : m_pool(other.m_pool)
    {
    }

    T* allocate(std::size_t count)
    {
        if (count != 1)
            return static_cast<T*>(::operator new(count * sizeof(T)));
        return static_cast<T*>(m_pool->Allocate(sizeof(T)));
    }
    void deallocate(T* pointer, std::size_t count) noexcept
    {
        if (count != 1)
            ::operator delete(pointer);
        else
            m_pool->Free(pointer, sizeof(T));
    }

    PoolAllocator select_on_container_copy_construction() const
    {
        return PoolAllocator();
    }

    template <class U> bool operator==(const PoolAllocator<U>& other) const noexcept
    {
        return m_pool == other.m_pool;
    }
    template <class U> bool operator!=(const PoolAllocator<U>& other) const noexcept
    {
        return m_pool != other.m_pool;
    }

  private:
    template <class U> friend class PoolAllocator;
    std::shared_ptr<BlockPool> m_pool;
};
} // namespace PropertyDetail
