#include "model/detail/SeedReadScope.h"

#include "InstallModelImpl/SeedArena.h"
#include "PocoWrapper/Path.h"
#include "platform/Utf8Codec.h"
#include "setuplib/Assert.h"

#include <algorithm>
#include <cstring>

using InstallModel::WStringPtr;

namespace
{
thread_local SeedReadScope* t_current = nullptr;

// Enough for the texts of a few dozen seeds before the first growth.
const std::size_t FirstSlotCount = 4096;

// Texts are kept by the elements of the model: they live in the seed arena.
WStringPtr Decode(const char* bytes, std::size_t size)
{
    return SeedArena::MakeShared<std::wstring>(Platform::DecodeUtf8(bytes, size));
}

// True when Poco's path rules leave the text as it is: absolute, no empty, "." or ".."
// segment, a file name last, and only characters that survive the trip through UTF-8.
// The seed paths the model manager builds are all of this form.
bool IsPlainAbsoluteFilePath(const std::wstring& path)
{
    if (path.empty() || path.front() != L'/' || path.back() == L'/')
        return false;
    std::size_t segmentStart = 1;
    for (std::size_t at = 1; at <= path.size(); ++at)
    {
        const wchar_t c = at < path.size() ? path[at] : L'/';
        if (c <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c != L'/')
            continue;
        const std::size_t length = at - segmentStart;
        if (length == 0 || (length == 1 && path[segmentStart] == L'.') ||
            (length == 2 && path[segmentStart] == L'.' && path[segmentStart + 1] == L'.'))
            return false;
        segmentStart = at + 1;
    }
    return true;
}

WStringPtr FolderOf(const std::wstring& seedPath)
{
    // The parent of a plain path is its text up to the last separator; anything else
    // takes Poco's rules.
    if (IsPlainAbsoluteFilePath(seedPath))
        return SeedArena::MakeShared<std::wstring>(seedPath, 0, seedPath.rfind(L'/') + 1);
    return SeedArena::MakeShared<std::wstring>(PocoWrapper::Path(seedPath).parent().toString());
}

const std::size_t KeyBlockSize = 64 * 1024;

// The last 1 to 7 bytes of a text as one word, read with loads of a fixed size (which
// may overlap; the hash also takes the size): a copy of a variable size would be a call
// and a stall on every text.
std::uint64_t TailWord(const char* bytes, std::size_t count)
{
    if (count >= 4)
    {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + count - 4, 4);
        return first | (static_cast<std::uint64_t>(last) << 32);
    }
    return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[0])) |
           static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[count / 2])) << 8 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[count - 1])) << 16;
}

// A hash of short texts, eight bytes at a time, finished with a full mix so that the
// low bits that pick a slot depend on every byte.
std::uint64_t HashOfBytes(const char* bytes, std::size_t size)
{
    const std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = size * multiplier;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    if (at < size)
        hash = (hash ^ TailWord(bytes + at, size - at)) * multiplier;
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

std::size_t HashOfRecord(const char* type, const std::wstring* first, const std::wstring* second)
{
    const auto mix = [](const void* pointer) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)) * 0x9E3779B97F4A7C15ull;
    };
    const std::uint64_t hash = mix(type) ^ (mix(first) >> 17) ^ (mix(second) >> 31);
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

const std::size_t FirstRecordSlotCount = 256;

// The text of an attribute that is not there.
const WStringPtr Absent;
} // namespace

boost::shared_ptr<void>& SeedTextPool::RecordFor(const char* type, const std::wstring* first,
                                                 const std::wstring* second)
{
    // At most half full, so probes stay short; grown before the slot is handed out.
    if ((m_recordCount + 1) * 2 > m_records.size())
    {
        std::vector<RecordSlot> old(std::max(FirstRecordSlotCount, m_records.size() * 2));
        old.swap(m_records);
        const std::size_t mask = m_records.size() - 1;
        for (RecordSlot& slot : old)
        {
            if (slot.type == nullptr)
                continue;
            std::size_t at = HashOfRecord(slot.type, slot.first, slot.second) & mask;
            while (m_records[at].type != nullptr)
                at = (at + 1) & mask;
            m_records[at] = std::move(slot);
        }
    }
    const std::size_t mask = m_records.size() - 1;
    std::size_t at = HashOfRecord(type, first, second) & mask;
    for (; m_records[at].type != nullptr; at = (at + 1) & mask)
    {
        RecordSlot& slot = m_records[at];
        if (slot.type == type && slot.first == first && slot.second == second)
            return slot.record;
    }
    RecordSlot& slot = m_records[at];
    slot.type = type;
    slot.first = first;
    slot.second = second;
    ++m_recordCount;
    return slot.record;
}

SeedTextPool::SeedTextPool() : m_slots(FirstSlotCount), m_recent(RecentSize)
{
}

SeedTextPool::~SeedTextPool()
{
    for (const KeyBlock& block : m_keyBlocks)
        SeedArena::Release(block.bytes, block.size);
}

void SeedTextPool::Grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old)
    {
        if (slot.index == 0)
            continue;
        std::size_t at = slot.hash & mask;
        while (m_slots[at].index != 0)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

const char* SeedTextPool::KeepBytes(const char* bytes, std::size_t size)
{
    if (size > m_blockLeft)
    {
        const std::size_t blockSize = std::max(size, KeyBlockSize);
        m_keyBlocks.reserve(m_keyBlocks.size() + 1);
        m_blockNext = static_cast<char*>(SeedArena::Allocate(blockSize));
        m_keyBlocks.push_back(KeyBlock{m_blockNext, blockSize});
        m_blockLeft = blockSize;
    }
    char* kept = m_blockNext;
    if (size > 0)
        std::memcpy(kept, bytes, size);
    m_blockNext += size;
    m_blockLeft -= size;
    return kept;
}

std::size_t SeedTextPool::Intern(const char* bytes, std::size_t size, std::uint64_t wideHash)
{
    // The slot keeps the low half of the hash, which is also where the text's probe
    // starts, so growing never reads the keys.
    const auto hash = static_cast<std::uint32_t>(wideHash);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    for (; m_slots[at].index != 0; at = (at + 1) & mask)
    {
        const Slot& slot = m_slots[at];
        if (slot.hash != hash)
            continue;
        const Entry& entry = m_texts[slot.index - 1];
        if (entry.size == size && std::memcmp(entry.bytes, bytes, size) == 0)
            return slot.index - 1;
    }
    const char* kept = KeepBytes(bytes, size);
    m_texts.push_back(Entry{Decode(bytes, size), kept, size});
    m_slots[at].hash = hash;
    m_slots[at].index = static_cast<std::uint32_t>(m_texts.size());
    // At most two thirds full, so probes stay short.
    if (m_texts.size() * 3 > m_slots.size() * 2)
        Grow();
    return m_texts.size() - 1;
}

const WStringPtr& SeedTextPool::Text(const char* bytes, std::size_t size)
{
    const std::uint64_t hash = HashOfBytes(bytes, size);
    if (size > RecentLongest)
        return m_texts[Intern(bytes, size, hash)].text;
    Recent& recent = m_recent[(hash >> 40) & (RecentSize - 1)];
    if (recent.index != 0 && recent.hash == hash && recent.size == size &&
        std::memcmp(recent.bytes, bytes, size) == 0)
        return m_texts[recent.index - 1].text;
    const std::size_t index = Intern(bytes, size, hash);
    recent.index = static_cast<std::uint32_t>(index + 1);
    recent.hash = hash;
    recent.size = static_cast<std::uint8_t>(size);
    if (size > 0)
        std::memcpy(recent.bytes, bytes, size);
    return m_texts[index].text;
}

SeedReadScope::SeedReadScope(SeedTextPool* pool) : m_outer(t_current), m_pool(pool)
{
    if (m_pool == nullptr && m_outer != nullptr)
        m_pool = m_outer->m_pool;
    if (m_pool == nullptr)
    {
        m_ownPool.reset(new SeedTextPool);
        m_pool = m_ownPool.get();
    }
    t_current = this;
}

SeedReadScope::~SeedReadScope()
{
    t_current = m_outer;
}

SeedReadScope* SeedReadScope::Current()
{
    return t_current;
}

WStringPtr SeedReadScope::SeedFolder(const std::wstring& seedPath)
{
    if (!m_seedFolder || seedPath != m_seedPath)
    {
        m_seedPath = seedPath;
        m_seedFolder = FolderOf(seedPath);
    }
    return m_seedFolder;
}

ReaderScope::ReaderScope() : m_scope(t_current)
{
    if (m_scope == nullptr)
    {
        m_own.emplace();
        m_scope = &*m_own;
    }
}

const WStringPtr& ReadText(SeedReadScope& scope, const rapidxml::xml_node<char>* element, const char* name,
                           std::size_t nameSize)
{
    VELMORA_ASSERT(element != nullptr);
    const rapidxml::xml_attribute<char>* attribute = element->first_attribute(name, nameSize);
    if (attribute == nullptr)
        return Absent;
    return scope.Texts().Text(attribute->value(), attribute->value_size());
}

WStringPtr ReadText(const rapidxml::xml_node<char>* element, const char* name, std::size_t nameSize)
{
    VELMORA_ASSERT(element != nullptr);
    const rapidxml::xml_attribute<char>* attribute = element->first_attribute(name, nameSize);
    if (attribute == nullptr)
        return WStringPtr();
    if (SeedReadScope* scope = t_current)
        return scope->Texts().Text(attribute->value(), attribute->value_size());
    return Decode(attribute->value(), attribute->value_size());
}

WStringPtr SeedFolderOf(const std::wstring& seedPath)
{
    if (seedPath.empty())
        return WStringPtr();
    if (SeedReadScope* scope = t_current)
        return scope->SeedFolder(seedPath);
    return FolderOf(seedPath);
}
