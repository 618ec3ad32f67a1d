/*
 * Checks how texts read from seed XML are shared. While a SeedReadScope is alive, ReadText,
 * MakeRecord and SeedFolderOf answer the same object for the same input; with none alive, each
 * read makes a new one. Most checks therefore compare pointers for sharing and dereferenced values
 * for content. A scope may be given a SeedTextPool that outlives it, and a scope opened inside
 * another uses the outer pool.
 */
#include "model/detail/SeedReadScope.h"

#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/ParamData.h"
#include "PocoWrapper/Path.h"
#include "model/SeedFixtures.h"
#include "platform/Utf8Codec.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using InstallModel::WStringPtr;
using modeltest::XmlFragment;

namespace
{
/// The attribute "v" of every child of the fragment's root, in order.
std::vector<WStringPtr> ReadValues(XmlFragment& fragment)
{
    std::vector<WStringPtr> values;
    // An element without the attribute still adds an entry, a null one, so the indexes in the
    // tests match the positions of the children.
    for (auto* child = fragment.Root()->first_node(); child; child = child->next_sibling())
        values.push_back(ReadText(child, "v"));
    return values;
}

TEST(SeedReadScope, SharesOneTextPerDistinctValueAndDecodesLikeTheCodec)
{
    // The fifth value is the two UTF-8 bytes of U+00E4, a NUL and "tail", seven bytes in the
    // parsed attribute. The fourth element has no attribute, unlike the third, whose value is
    // empty.
    XmlFragment first(R"(<r><e v="[INSTALLDIR]"/><e v="target"/><e v=""/><e/><e v="&#228;&#0;tail"/></r>)");
    XmlFragment second(R"(<r><e v="target"/><e v="[INSTALLDIR]"/><e v=""/><e v="&#228;"/></r>)");

    // One scope spans both reads; with a scope for each, the pointers compared below would come
    // from different pools.
    const SeedReadScope scope;
    const std::vector<WStringPtr> a = ReadValues(first);
    const std::vector<WStringPtr> b = ReadValues(second);

    EXPECT_EQ(L"[INSTALLDIR]", *a[0]);
    EXPECT_EQ(L"target", *a[1]);
    EXPECT_EQ(L"", *a[2]);
    EXPECT_FALSE(a[3]) << "an absent attribute stays null";
    EXPECT_EQ(L"\u00E4", *a[4]) << "decoding stops at a NUL, as the codec's does";
    // The same bytes give the same object, in another document too.
    EXPECT_EQ(a[0].get(), b[1].get());
    EXPECT_EQ(a[1].get(), b[0].get());
    EXPECT_EQ(a[2].get(), b[2].get());
    // Other bytes that decode alike may be separate objects, but hold the same text.
    EXPECT_EQ(*a[4], *b[3]);
    EXPECT_NE(a[0].get(), a[1].get());
}

TEST(SeedReadScope, WithoutAScopeEveryReadMakesItsOwnText)
{
    XmlFragment fragment(R"(<r><e v="same"/><e v="same"/></r>)");
    const std::vector<WStringPtr> values = ReadValues(fragment);
    EXPECT_EQ(L"same", *values[0]);
    EXPECT_NE(values[0].get(), values[1].get());
}

TEST(SeedReadScope, NestedScopesShareTheOuterPoolWhichKeepsItsTexts)
{
    SeedTextPool pool;
    WStringPtr kept;
    {
        const SeedReadScope outer(&pool);
        XmlFragment fragment(R"(<r><e v="shared"/></r>)");
        {
            // No pool is passed here, yet the current scope must answer the outer one's.
            const SeedReadScope inner;
            EXPECT_EQ(&pool, &SeedReadScope::Current()->Texts());
            kept = ReadText(fragment.Root()->first_node(), "v");
        }
        // The inner scope has ended, so this read goes through the outer one and must still find
        // the text made inside.
        EXPECT_EQ(kept.get(), ReadText(fragment.Root()->first_node(), "v").get());
    }
    EXPECT_EQ(nullptr, SeedReadScope::Current());
    // Three reads and scopes later the pool holds one text. The size is checked before the lookup
    // below, so that lookup cannot be what added it.
    EXPECT_EQ(1u, pool.Size());
    const std::string bytes = "shared";
    EXPECT_EQ(kept.get(), pool.Text(bytes.data(), bytes.size()).get());
}

TEST(SeedReadScope, AReaderReadsInTheCurrentScopeOrInOneOfItsOwn)
{
    XmlFragment fragment(R"(<r><e v="kept"/></r>)");
    const rapidxml::xml_node<char>* element = fragment.Root()->first_node();
    SeedTextPool pool;
    {
        const SeedReadScope outer(&pool);
        // With a scope already open, the reader joins it instead of opening another, which is why
        // its texts turn up in `pool`.
        const ReaderScope reader;
        EXPECT_EQ(SeedReadScope::Current(), &*reader);
        const WStringPtr& text = ReadText(*reader, element, "v");
        EXPECT_EQ(pool.Text("kept", 4).get(), text.get());
        EXPECT_FALSE(ReadText(*reader, element, "absent"));
    }
    WStringPtr kept;
    {
        // Now no scope is open, so the reader makes one, and it must be gone again when the block
        // ends.
        const ReaderScope reader;
        ASSERT_NE(nullptr, SeedReadScope::Current());
        kept = ReadText(*reader, element, "v");
    }
    EXPECT_EQ(nullptr, SeedReadScope::Current());
    EXPECT_EQ(L"kept", *kept) << "a text outlives the scope the reader made for itself";
}

TEST(SeedReadScope, ManyDistinctTextsStayDistinctAndFoundAgain)
{
    // Far more texts than the pool's first table and the scope's table of recent texts,
    // short and long, so both grow, collide and are passed by.
    std::string xml = "<r>";
    // Every third text is long: 19998 is divisible by 3 and gets the long prefix, while 19999
    // leaves a remainder of 1 and becomes "t19999".
    for (int i = 0; i < 20000; ++i)
        xml += "<e v=\"" + std::string(i % 3 == 0 ? "a-long-prefix-beyond-the-recent-table-" : "t") +
               std::to_string(i) + "\"/>";
    xml += "</r>";
    XmlFragment fragment(xml);

    const SeedReadScope scope;
    const std::vector<WStringPtr> once = ReadValues(fragment);
    const std::vector<WStringPtr> again = ReadValues(fragment);
    // Counting distinct addresses catches two different texts wrongly given one object, which the
    // pairwise comparison of the two passes would not show.
    std::set<const std::wstring*> distinct;
    for (std::size_t i = 0; i < once.size(); ++i)
    {
        ASSERT_EQ(once[i].get(), again[i].get()) << i;
        distinct.insert(once[i].get());
    }
    EXPECT_EQ(once.size(), distinct.size());
    EXPECT_EQ(L"a-long-prefix-beyond-the-recent-table-19998", *once[19998]);
    EXPECT_EQ(L"t19999", *once[19999]);
}

TEST(SeedReadScope, RecordsOfTheSameTextsAreSharedWithinAPool)
{
    XmlFragment fragment(R"(<r><e v="target"/><e v="[INSTALLDIR]"/><e v="mode"/></r>)");
    // Texts and record are declared outside the block so that they can be used after the scope has
    // ended.
    std::vector<WStringPtr> texts;
    boost::shared_ptr<InstallModel::ArgData> first;
    {
        const SeedReadScope scope;
        texts = ReadValues(fragment);
        first = MakeRecord<InstallModel::ArgData>(texts[0], texts[1]);
        EXPECT_EQ(first.get(), MakeRecord<InstallModel::ArgData>(texts[0], texts[1]).get());
        EXPECT_NE(first.get(), MakeRecord<InstallModel::ArgData>(texts[2], texts[1]).get());
        // Another kind of record of the same texts is a record of its own.
        const boost::shared_ptr<InstallModel::ParamData> param =
            MakeRecord<InstallModel::ParamData>(texts[0], texts[1]);
        EXPECT_NE(static_cast<const void*>(first.get()), static_cast<const void*>(param.get()));
        EXPECT_EQ(L"[INSTALLDIR]", *param->GetDefault());
    }
    EXPECT_EQ(L"target", *first->GetName());
    // The texts are the very same objects as before, so a new record here can come only from the
    // missing scope.
    EXPECT_NE(first.get(), MakeRecord<InstallModel::ArgData>(texts[0], texts[1]).get())
        << "outside a scope every record is new";
}

TEST(SeedReadScope, SeedFolderMatchesPocosParentAndIsSharedPerPath)
{
    // Poco's own path class is the reference for the odd cases: doubled slashes, "." and ".."
    // parts, a path ending in a slash, a relative one, "~" and a lone surrogate.
    const std::wstring paths[] = {
        L"/media/dunit/app-1.0-core-nu/seed.xml",
        L"/media/d\u00FCnit/app/seed.xml",
        L"/seed.xml",
        L"/media//dunit/seed.xml",
        L"/media/./dunit/seed.xml",
        L"/media/dunit/../x/seed.xml",
        L"/media/dunit/",
        L"/media/dunit/.",
        L"relative/dunit/seed.xml",
        L"~/seed.xml",
        std::wstring(L"/media/\xD800/seed.xml"),
    };
    for (const std::wstring& path : paths)
    {
        SCOPED_TRACE(Platform::EncodeUtf8(path.data(), path.size()));
        EXPECT_EQ(PocoWrapper::Path(path).parent().toString(), *SeedFolderOf(path));
    }
    // An empty path gives a null pointer, so it cannot join the loop above, which dereferences the
    // answer.
    EXPECT_FALSE(SeedFolderOf(L""));

    // The loop ran without a scope, where nothing is shared; the pointer comparison needs one.
    const SeedReadScope scope;
    const WStringPtr folder = SeedFolderOf(paths[0]);
    EXPECT_EQ(folder.get(), SeedFolderOf(paths[0]).get());
}
} // namespace
