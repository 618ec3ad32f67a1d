// Memory for the objects that loaded seeds keep: seed elements, the lists they hold
// and their texts. A media's models are tens of thousands of small objects that live
// as long as the run; taken from the general heap each costs its own bookkeeping and
// the whole spreads over many pages that a new process must fault in one by one.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

#include <boost/make_shared.hpp>
#include <cstddef>
#include <utility>

/// Objects are placed one after another in chunks of 2 MiB taken from the system
/// (asked for huge pages where the system offers them), each thread filling a chunk
/// of its own. A chunk counts the objects it holds and is emptied when the last one is
/// released and its thread has moved on: a few empty chunks (16 MiB) are kept for the
/// next objects, the others go back to the system, so memory of released models is
/// returned whole. Freed space inside a chunk is not reused: the arena is for what
/// a model keeps, never for temporaries. Allocation and release are thread-safe
/// (release may happen on any thread). Under the address sanitizer, space outside live
/// objects stays poisoned and chunks are scanned for leaks like the heap.
namespace SeedArena
{
/// At least size bytes, aligned to 16. Never null (throws std::bad_alloc).
void* Allocate(std::size_t size);
/// Gives back what Allocate returned for the same size.
void Release(void* block, std::size_t size) noexcept;

/// The bytes of the chunks that hold objects or are being filled, for tests.
std::size_t MappedBytes();
/// The bytes of the empty chunks kept for reuse, for tests.
std::size_t KeptBytes();

template <class T> class Allocator
{
  public:
    typedef T value_type;

    Allocator() = default;
    template <class U> Allocator(const Allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= 16, "the arena aligns to 16 bytes");
        return static_cast<T*>(Allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept
    {
        Release(block, count * sizeof(T));
    }

    template <class U> bool operator==(const Allocator<U>&) const noexcept
    {
        return true;
    }
    template <class U> bool operator!=(const Allocator<U>&) const noexcept
    {
        return false;
    }
};

/// A new object shared like one of boost::make_shared, placed with its control block
/// in the arena.
template <class T, class... Args> boost::shared_ptr<T> MakeShared(Args&&... args)
{
    return boost::allocate_shared<T>(Allocator<T>(), std::forward<Args>(args)...);
}

/// A list an element keeps: a new list holding the same elements as the given one
/// (which must not be null), its holder in the arena.
template <class T>
InstallModel::ElementListPtr<T> KeepElementList(const InstallModel::ElementListPtr<T>& list)
{
    return MakeShared<InstallModel::ElementList<T>>(*list);
}
} // namespace SeedArena
