#include "InstallModelImpl/SeedArena.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::size_t Chunk = 2 * 1024 * 1024;

struct Block
{
    explicit Block(int value_) : value(value_)
    {
        text.assign(static_cast<std::size_t>(value_ % 40), L'x');
    }
    int value;
    std::wstring text;
    char padding[200];
};

TEST(SeedArena, ObjectsAreAlignedUsableAndTheirChunksGoBackWhenAllAreReleased)
{
    std::vector<boost::shared_ptr<Block>> blocks;
    std::size_t mappedWhileHeld = 0;
    // A thread of its own fills chunks and lets go of its last one when it ends, so
    // only the objects hold the chunks afterwards.
    std::thread filler([&] {
        for (int i = 0; i < 30000; ++i) // about three chunks
            blocks.push_back(SeedArena::MakeShared<Block>(i));
    });
    filler.join();
    mappedWhileHeld = SeedArena::MappedBytes();
    EXPECT_GE(mappedWhileHeld, 3 * Chunk);

    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        ASSERT_EQ(static_cast<int>(i), blocks[i]->value);
        ASSERT_EQ(i % 40, blocks[i]->text.size());
        ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(blocks[i].get()) % alignof(Block));
    }
    // Released on this thread, not the one that placed them.
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2));
    EXPECT_LT(SeedArena::MappedBytes(), mappedWhileHeld);
    blocks.clear();
    EXPECT_LE(SeedArena::MappedBytes(), mappedWhileHeld - 3 * Chunk);
    // A few emptied chunks are kept, and the next objects fill them first.
    const std::size_t kept = SeedArena::KeptBytes();
    EXPECT_LE(kept, 8 * Chunk);
    std::thread([&] {
        const boost::shared_ptr<Block> again = SeedArena::MakeShared<Block>(1);
        EXPECT_EQ(kept == 0 ? 0 : kept - Chunk, SeedArena::KeptBytes());
    }).join();
}

struct Big
{
    char bytes[Chunk / 4];
};

TEST(SeedArena, LargeObjectsGetAMappingOfTheirOwn)
{
    const std::size_t before = SeedArena::MappedBytes();
    {
        const boost::shared_ptr<Big> big = SeedArena::MakeShared<Big>();
        big->bytes[0] = 1;
        big->bytes[sizeof(big->bytes) - 1] = 2;
        EXPECT_EQ(before + Chunk, SeedArena::MappedBytes());
    }
    EXPECT_EQ(before, SeedArena::MappedBytes());
}

TEST(SeedArena, KeptListsAreCopies)
{
    const InstallModel::ElementListPtr<int> list(new InstallModel::ElementList<int>);
    list->push_back(boost::shared_ptr<int>(new int(7)));
    const InstallModel::ElementListPtr<int> kept = SeedArena::KeepElementList(list);
    list->clear();
    ASSERT_EQ(1u, kept->size());
    EXPECT_EQ(7, *kept->front());
}
} // namespace
