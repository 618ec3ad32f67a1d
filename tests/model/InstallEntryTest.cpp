/*
 * Checks how an InstallEntry builds its identity text and how equality, ordering and set
 * membership follow from that text. It then checks the entry made from a Product, where the
 * product type text selects patch or product and the revisioned id is reduced to its resolved
 * form. The last test covers the texts for the state enumerations, including values outside them.
 */
#include "model/InstallEntry.h"

#include "model/InstallStateTypes.h"
#include "model/Product.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
const ResolvedID ProductId(L"myproduct-4.0-core-nu");

// The identity is id, OEM, product id and type joined by "@". Empty parts keep their separators,
// so a default entry gives "@@@Product" and an entry without an OEM has two in a row. The short
// name is not part of it.
TEST(InstallEntry, IdentityJoinsIdOemProductAndType)
{
    struct Row
    {
        InstallEntry entry;
        const wchar_t* identity;
    } rows[] = {
        {InstallEntry(), L"@@@Product"},
        {InstallEntry(L"myproduct-4.0-core-nu", L"My Product", L"", ProductId, InstallEntryType::Product),
         L"myproduct-4.0-core-nu@@myproduct-4.0-core-nu@Product"},
        {InstallEntry(L"fix-1.0-core-nu", L"Fix", L"acme", ResolvedID(L"fix-1.0-core-nu"),
                      InstallEntryType::Patch),
         L"fix-1.0-core-nu@acme@fix-1.0-core-nu@Patch"},
        // A type outside the enumeration reads as a product.
        {InstallEntry(L"x", L"", L"", ProductId, static_cast<InstallEntryType>(7)),
         L"x@@myproduct-4.0-core-nu@Product"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.identity);
        EXPECT_EQ(row.identity, row.entry.GetIdentity());
    }
}

TEST(InstallEntry, EqualityAndOrderFollowTheIdentityOnly)
{
    const InstallEntry entry(L"app", L"Short", L"", ProductId, InstallEntryType::Product);
    const InstallEntry renamed(L"app", L"Other name", L"", ProductId, InstallEntryType::Product);
    const InstallEntry upper(L"APP", L"Short", L"", ProductId, InstallEntryType::Product);
    const InstallEntry oddType(L"app", L"Short", L"", ProductId, static_cast<InstallEntryType>(-3));
    const InstallEntry patch(L"app", L"Short", L"", ProductId, InstallEntryType::Patch);

    EXPECT_EQ(entry, renamed);
    EXPECT_FALSE(entry < renamed || renamed < entry);
    EXPECT_NE(entry, upper);
    // Type -3 reads as "Product" in the identity, so the entries are equal although their stored
    // types differ.
    EXPECT_EQ(entry, oddType);
    EXPECT_NE(entry, patch);
    EXPECT_EQ(oddType.GetType(), static_cast<InstallEntryType>(-3)); // kept as given

    // Plain code order of the identity texts: "APP@..." < "app@...", and a prefix first.
    EXPECT_TRUE(upper < entry);
    const InstallEntry prefix(L"ap", L"", L"", ProductId, InstallEntryType::Product);
    EXPECT_TRUE(prefix < entry); // '@' sorts before 'p'
    // Four entries go in and three remain, because renamed has the same identity as entry.
    EXPECT_EQ(3u, (std::set<InstallEntry>{entry, renamed, upper, patch}).size());

    InstallEntry copy;
    copy = entry;
    // Assigning an entry to itself must leave it intact. The short name is checked separately
    // below because equality ignores it.
    copy = *&copy;
    EXPECT_EQ(entry, copy);
    EXPECT_EQ(L"Short", copy.GetShortName());
}

// Only the lower-case text without spaces makes a patch; anything else, including an empty type,
// gives a product.
TEST(InstallEntry, MadeForAProductIsAPatchOnlyForTheExactTypePatch)
{
    struct Row
    {
        const wchar_t* productType;
        InstallEntryType type;
    } rows[] = {
        {L"patch", InstallEntryType::Patch},   {L"Patch", InstallEntryType::Product},
        {L"PATCH", InstallEntryType::Product}, {L" patch", InstallEntryType::Product},
        {L"", InstallEntryType::Product},      {L"suite", InstallEntryType::Product},
    };
    for (const Row& row : rows)
    {
        // PrintToString puts quotes around the text, which keeps the empty type and the leading
        // space visible in a failure message.
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.productType)));
        const boost::shared_ptr<InstallModel::Product> product(new InstallModel::Product);
        product->setId(RevisionedID(L"MyProduct-4.0-core-NU,2.1"));
        product->setProductShortName(L"My Product");
        product->setProductType(row.productType);

        const InstallEntry entry = MakeInstallEntryForProduct(product);
        EXPECT_EQ(row.type, entry.GetType());
        // The revision is dropped and ASCII letters lower-cased, as ResolvedID texts are.
        EXPECT_EQ(L"myproduct-4.0-core-nu", entry.GetId());
        EXPECT_EQ(L"myproduct-4.0-core-nu", entry.GetProductId().Text());
        EXPECT_EQ(L"My Product", entry.GetShortName());
        EXPECT_EQ(L"", entry.GetOEM());
    }
}

TEST(InstallStateTexts, NameEveryValueAndFallBackOutsideTheEnumeration)
{
    EXPECT_EQ(L"Product", InstallEntryTypeToString(InstallEntryType::Product));
    EXPECT_EQ(L"Patch", InstallEntryTypeToString(InstallEntryType::Patch));
    EXPECT_EQ(L"Product", InstallEntryTypeToString(static_cast<InstallEntryType>(2)));

    // The position in each array is the numeric value of the enumerator, so reordering an
    // enumeration breaks this test even if the names stay the same.
    const wchar_t* installed[] = {L"Absent", L"Installed",        L"Unknown_Instance",
                                  L"Broken", L"CorruptInventory", L"Install_Incomplete"};
    for (int value = 0; value < 6; ++value)
        EXPECT_EQ(installed[value], InstalledStateToString(static_cast<InstalledState>(value)));
    // -1 and 6 lie just outside the range 0 to 5. A seventh state with its own text would make the
    // check for 6 fail, and the array and loop bound would have to grow with it.
    EXPECT_EQ(L"UnknownInstalledState", InstalledStateToString(static_cast<InstalledState>(-1)));
    EXPECT_EQ(L"UnknownInstalledState", InstalledStateToString(static_cast<InstalledState>(6)));

    const wchar_t* installing[] = {L"NoChange",         L"Install", L"Uninstall",
                                   L"Unknown_Instance", L"Repair",  L"Patch"};
    for (int value = 0; value < 6; ++value)
        EXPECT_EQ(installing[value], InstallingStateToString(static_cast<InstallingState>(value)));
    EXPECT_EQ(L"*** Unrecognized InstallingState ***",
              InstallingStateToString(static_cast<InstallingState>(6)));
}
} // namespace
