#include "InstallModelImpl/SeedArena.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ARENA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ARENA_SANITIZED 1
#endif
#endif

#ifdef VELMORA_ARENA_SANITIZED
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace SeedArena
{
namespace
{
// A chunk is aligned to its size, so the chunk of any block is found by masking the
// block's address. A block larger than Largest gets a mapping of its own, made of
// whole chunks, with the same header at its start.
constexpr std::size_t ChunkSize = 2 * 1024 * 1024;
constexpr std::size_t Alignment = 16;
constexpr std::size_t HeaderSize = 64;
constexpr std::size_t Largest = ChunkSize / 8;

struct ChunkHeader
{
    /// The live objects of the chunk, plus one while a thread fills it.
    std::atomic<std::size_t> live;
    /// The bytes mapped, header included.
    std::size_t size;
};
static_assert(sizeof(ChunkHeader) <= HeaderSize, "the header fits its room");

std::atomic<std::size_t> g_mappedBytes{0};

// Empty chunks kept for the next objects instead of being given back at once: a model
// released and read again (a folder's mapping erased, a benchmark's next round) then
// costs no new pages. Never under the sanitizers, where a kept chunk would hide the
// pointers it held from the leak check.
#ifdef VELMORA_ARENA_SANITIZED
constexpr std::size_t KeptChunkCount = 0;
#else
constexpr std::size_t KeptChunkCount = 8;
#endif

struct KeptChunks
{
    std::mutex mutex;
    std::vector<void*> chunks;
};

// Never destroyed: objects in statics may be released at exit.
KeptChunks& Kept()
{
    static auto* kept = new KeptChunks;
    return *kept;
}

std::size_t RoundUp(std::size_t size, std::size_t unit)
{
    return (size + unit - 1) / unit * unit;
}

ChunkHeader* HeaderOf(void* block)
{
    return reinterpret_cast<ChunkHeader*>(reinterpret_cast<std::uintptr_t>(block) & ~(ChunkSize - 1));
}

void Poison(void* block, std::size_t size)
{
#ifdef VELMORA_ARENA_SANITIZED
    ASAN_POISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void Unpoison(void* block, std::size_t size)
{
#ifdef VELMORA_ARENA_SANITIZED
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

// Maps size bytes (whole chunks) aligned to ChunkSize, held once by the caller.
ChunkHeader* MapChunk(std::size_t size)
{
    // Map one chunk more than needed and cut the unaligned ends off.
    const std::size_t span = size + ChunkSize;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = RoundUp(first, ChunkSize);
    const std::size_t head = start - first;
    if (head > 0)
        munmap(mapped, head);
    if (span - head > size)
        munmap(reinterpret_cast<void*>(start + size), span - head - size);
    void* chunk = reinterpret_cast<void*>(start);
    // Where the system offers huge pages on request, one fault brings in a whole chunk.
    madvise(chunk, size, MADV_HUGEPAGE);
    ChunkHeader* header = new (chunk) ChunkHeader;
    header->live.store(1, std::memory_order_relaxed);
    header->size = size;
    g_mappedBytes.fetch_add(size, std::memory_order_relaxed);
#ifdef VELMORA_ARENA_SANITIZED
    // Objects here hold the only pointers to heap blocks (texts, list buffers).
    __lsan_register_root_region(chunk, size);
#endif
    Poison(static_cast<char*>(chunk) + HeaderSize, size - HeaderSize);
    return header;
}

void Drop(ChunkHeader* header) noexcept
{
    if (header->live.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const std::size_t size = header->size;
    void* chunk = header;
    header->~ChunkHeader();
    g_mappedBytes.fetch_sub(size, std::memory_order_relaxed);
    if (size == ChunkSize && KeptChunkCount > 0)
    {
        KeptChunks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (kept.chunks.size() < KeptChunkCount)
        {
            kept.chunks.push_back(chunk);
            return;
        }
    }
#ifdef VELMORA_ARENA_SANITIZED
    Unpoison(chunk, size);
    __lsan_unregister_root_region(chunk, size);
#endif
    munmap(chunk, size);
}

// A chunk to fill: a kept one, or a new mapping.
ChunkHeader* TakeChunk()
{
    void* chunk = nullptr;
    if (KeptChunkCount > 0)
    {
        KeptChunks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (!kept.chunks.empty())
        {
            chunk = kept.chunks.back();
            kept.chunks.pop_back();
        }
    }
    if (chunk == nullptr)
        return MapChunk(ChunkSize);
    ChunkHeader* header = new (chunk) ChunkHeader;
    header->live.store(1, std::memory_order_relaxed);
    header->size = ChunkSize;
    g_mappedBytes.fetch_add(ChunkSize, std::memory_order_relaxed);
    return header;
}

/// The chunk this thread fills, held (one count) until it is full or the thread ends.
struct ThreadChunk
{
    ChunkHeader* chunk = nullptr;
    char* next = nullptr;
    char* end = nullptr;

    ~ThreadChunk()
    {
        if (chunk != nullptr)
            Drop(chunk);
    }
};

thread_local ThreadChunk t_chunk;
} // namespace

void* Allocate(std::size_t size)
{
    const std::size_t rounded = size == 0 ? Alignment : RoundUp(size, Alignment);
    if (rounded > Largest)
    {
        // Its own mapping, held by the block alone.
        ChunkHeader* own = MapChunk(RoundUp(rounded + HeaderSize, ChunkSize));
        char* block = reinterpret_cast<char*>(own) + HeaderSize;
        Unpoison(block, size);
        return block;
    }
    ThreadChunk& current = t_chunk;
    if (current.chunk == nullptr || rounded > static_cast<std::size_t>(current.end - current.next))
    {
        ChunkHeader* fresh = TakeChunk();
        if (current.chunk != nullptr)
            Drop(current.chunk);
        current.chunk = fresh;
        current.next = reinterpret_cast<char*>(fresh) + HeaderSize;
        current.end = reinterpret_cast<char*>(fresh) + ChunkSize;
    }
    current.chunk->live.fetch_add(1, std::memory_order_relaxed);
    char* block = current.next;
    current.next += rounded;
    Unpoison(block, size);
    return block;
}

void Release(void* block, std::size_t size) noexcept
{
    if (block == nullptr)
        return;
    Poison(block, size == 0 ? Alignment : RoundUp(size, Alignment));
    Drop(HeaderOf(block));
}

std::size_t MappedBytes()
{
    return g_mappedBytes.load(std::memory_order_relaxed);
}

std::size_t KeptBytes()
{
    KeptChunks& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.chunks.size() * ChunkSize;
}
} // namespace SeedArena
