// What the seed readers share while they read: attribute texts decoded once and held
// once however often the seeds repeat them, and the folder of the seed being read.
#pragma once

#include "InstallModelImpl/SeedArena.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <vector>

/// The distinct attribute texts read so far: one shared, immutable text per distinct
/// text; and the small records made of two such texts (arguments, parameters,
/// outputs), which are as immutable and as often repeated: one per distinct pair. It
/// keeps everything it handed out for as long as it lives (the model manager keeps one
/// for its own life, as it keeps the models). Not synchronised.
class SeedTextPool
{
  public:
    SeedTextPool();
    ~SeedTextPool();
    SeedTextPool(const SeedTextPool&) = delete;
    SeedTextPool& operator=(const SeedTextPool&) = delete;

    /// The wide text of UTF-8 bytes (decoded up to the first NUL, as DecodeUtf8 does);
    /// the same object whenever the same bytes are asked for again. The reference stays
    /// valid as long as the pool (the pool never drops or moves a text it holds).
    const InstallModel::WStringPtr& Text(const char* bytes, std::size_t size);

    /// The distinct texts held.
    std::size_t Size() const
    {
        return m_texts.size();
    }

    /// The record of this type made of these two texts: the one kept for the pair, or
    /// a new one made by make() and kept.
    template <class Record, class Make>
    boost::shared_ptr<Record> ShareRecord(const InstallModel::WStringPtr& first,
                                          const InstallModel::WStringPtr& second, Make make)
    {
        boost::shared_ptr<void>& kept = RecordFor(&RecordTag<Record>, first.get(), second.get());
        if (!kept)
            kept = make();
        return boost::static_pointer_cast<Record>(kept);
    }

  private:
    /// One address per record type.
    template <class Record> static inline const char RecordTag = 0;

    /// A record's texts are held by the record, which the table holds: their addresses
    /// cannot be taken by another text while the key lives.
    struct RecordSlot
    {
        const char* type = nullptr; ///< null while the slot is free
        const std::wstring* first = nullptr;
        const std::wstring* second = nullptr;
        boost::shared_ptr<void> record;
    };

    /// The table's place for the record of this key, empty when it has none yet. Valid
    /// until the next call.
    boost::shared_ptr<void>& RecordFor(const char* type, const std::wstring* first,
                                       const std::wstring* second);

    struct Slot
    {
        std::uint32_t hash = 0;  ///< the low half of the text's hash
        std::uint32_t index = 0; ///< one more than the text's index in m_texts; 0 when free
    };
    /// A text held, beside the UTF-8 bytes it was decoded from (kept in m_keyBlocks):
    /// a look-up that finds its slot compares the bytes and takes the text from the
    /// same place.
    struct Entry
    {
        InstallModel::WStringPtr text;
        const char* bytes;
        std::size_t size;
    };

    static constexpr std::size_t RecentSize = 1024;
    static constexpr std::size_t RecentLongest = 31;

    /// A short text asked for lately, its bytes copied: the texts a seed repeats, and
    /// those every seed repeats, are found here without a trip through the large table.
    /// It names the text by its place in m_texts rather than holding it, so that
    /// replacing an entry touches no reference count.
    struct Recent
    {
        std::uint64_t hash = 0;
        std::uint32_t index = 0; ///< one more than the text's index in m_texts; 0 when empty
        std::uint8_t size = 0;
        char bytes[RecentLongest];
    };

    /// The index in m_texts of the text of these bytes, added when new.
    std::size_t Intern(const char* bytes, std::size_t size, std::uint64_t hash);
    void Grow();
    const char* KeepBytes(const char* bytes, std::size_t size);

    std::vector<Slot> m_slots; ///< open addressing; a power of two in size
    /// A deque, so that the texts stay where they are as more are added and none is
    /// copied when it grows. The entries and the bytes of their keys live as long as
    /// the pool and are never moved, so they are kept in the seed arena beside the
    /// models: in a new process the heap's pages are faulted in one by one, the
    /// arena's a chunk at a time.
    std::deque<Entry, SeedArena::Allocator<Entry>> m_texts;
    std::vector<Recent> m_recent;
    struct KeyBlock
    {
        char* bytes;
        std::size_t size;
    };
    std::vector<KeyBlock> m_keyBlocks;
    std::size_t m_blockLeft = 0;
    char* m_blockNext = nullptr;
    std::vector<RecordSlot> m_records; ///< open addressing; a power of two in size
    std::size_t m_recordCount = 0;
};

/// One read of seed files on the thread that makes it. While it lives, ReadText takes
/// its texts from the scope's pool, and SeedFolderOf hands out one shared folder per
/// seed path. Scopes nest: a scope given no pool uses the pool of the scope around it,
/// or a pool of its own when it is the outermost. Not for use by other threads.
class SeedReadScope
{
  public:
    explicit SeedReadScope(SeedTextPool* pool = nullptr);
    ~SeedReadScope();
    SeedReadScope(const SeedReadScope&) = delete;
    SeedReadScope& operator=(const SeedReadScope&) = delete;

    /// The innermost scope of this thread, or null.
    static SeedReadScope* Current();

    SeedTextPool& Texts()
    {
        return *m_pool;
    }

    /// The folder of a seed path as seed elements record it; the same object while the
    /// same path is asked for.
    InstallModel::WStringPtr SeedFolder(const std::wstring& seedPath);

  private:
    SeedReadScope* m_outer;
    std::unique_ptr<SeedTextPool> m_ownPool;
    SeedTextPool* m_pool;
    std::wstring m_seedPath;
    InstallModel::WStringPtr m_seedFolder;
};

/// The scope an element reader reads its texts in: the current one, or, when the reader
/// was called outside any (one element read on its own), a scope of its own for as long
/// as this lives.
class ReaderScope
{
  public:
    ReaderScope();
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

    SeedReadScope& operator*() const
    {
        return *m_scope;
    }

  private:
    std::optional<SeedReadScope> m_own;
    SeedReadScope* m_scope;
};

/// The attribute's text: null when the element has no such attribute, else the text
/// decoded from UTF-8, shared through the current scope's pool when there is a scope.
/// Names match exactly. A null element fails an assertion.
InstallModel::WStringPtr ReadText(const rapidxml::xml_node<char>* element, const char* name,
                                  std::size_t nameSize);

template <std::size_t N>
InstallModel::WStringPtr ReadText(const rapidxml::xml_node<char>* element, const char (&name)[N])
{
    return ReadText(element, name, N - 1);
}

/// The same text as the scope's pool holds it, for a reader that hands it on to the
/// element it builds: no reference count is taken on it here, so the text costs one
/// count, the element's, instead of three. Valid while the scope lives.
const InstallModel::WStringPtr& ReadText(SeedReadScope& scope, const rapidxml::xml_node<char>* element,
                                         const char* name, std::size_t nameSize);

template <std::size_t N>
const InstallModel::WStringPtr& ReadText(SeedReadScope& scope, const rapidxml::xml_node<char>* element,
                                         const char (&name)[N])
{
    return ReadText(scope, element, name, N - 1);
}

/// The folder of the seed file (its parent folder ending in a separator), shared
/// through the current scope when there is one; null for an empty path.
InstallModel::WStringPtr SeedFolderOf(const std::wstring& seedPath);

/// A record of two texts (ArgData, ParamData, OutputData), shared through the current
/// scope's pool when there is one; else a new record. Records with the same two text
/// objects are one record, so they are only shared among readers of one pool.
template <class Record>
boost::shared_ptr<Record> MakeRecord(const InstallModel::WStringPtr& first,
                                     const InstallModel::WStringPtr& second)
{
    const auto make = [&] { return SeedArena::MakeShared<Record>(first, second); };
    SeedReadScope* scope = SeedReadScope::Current();
    // A null first text is the record's own assertion, made by its constructor.
    if (scope == nullptr || !first)
        return make();
    return scope->Texts().ShareRecord<Record>(first, second, make);
}
