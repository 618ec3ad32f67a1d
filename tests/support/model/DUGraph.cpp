/*
 * Parses lines of text into an install state and in-memory models, so that the real model manager
 * runs without seed files. The constructor wires two readers to shared maps keyed by revision
 * folder, then passes each line to Add, which hands its words to the parser for a DU, an entry or
 * an instance. The parsers expand short ids, fill the state and leave models or product plans in
 * the maps, where the readers find them by the folder of the seed path. An instance line needs its
 * product's line before it.
 */
#include "support/model/DUGraph.h"

#include "model/InstallEntry.h"
#include "support/model/ModelBuilder.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <sstream>
#include <stdexcept>

namespace testsupport
{
namespace
{
const std::wstring FolderRoot = L"/graph/";
const std::wstring SeedFileName = L"seed.xml";
const std::wstring ProductSeedFileName = L"product.seed.xml";

// Never returns, which lets the switch in Ref end here without a value. Both texts are narrowed
// character by character, so the message reads right for ASCII only.
[[noreturn]] void Malformed(const std::wstring& what, const std::wstring& text)
{
    throw std::invalid_argument("DUGraph: " + std::string(what.begin(), what.end()) + ": " +
                                std::string(text.begin(), text.end()));
}

std::vector<std::wstring> SplitWords(const std::wstring& line)
{
    std::wistringstream stream(line);
    std::vector<std::wstring> words;
    std::wstring word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

std::size_t CountParts(const std::wstring& id)
{
    // Parts are the dashes plus one: "a" gives 1 and "a-1.0-core-nu" gives 4. Revisioned cuts the
    // revision off before the count.
    std::size_t parts = 1;
    for (const wchar_t c : id)
        parts += c == L'-' ? 1 : 0;
    return parts;
}

std::wstring StripListComma(const std::wstring& word, bool& endsItem)
{
    // Only a comma at the end of the word counts: "b," gives "b" and ends the item, while "a,2"
    // stays whole. A lone "," gives an empty word that still ends the item.
    endsItem = !word.empty() && word.back() == L',';
    return endsItem ? word.substr(0, word.size() - 1) : word;
}

/// The words from "from" on, grouped into list items ("a 32 64, b" gives {a 32 64} {b}).
std::vector<std::vector<std::wstring>> ListItems(const std::vector<std::wstring>& words, std::size_t from)
{
    std::vector<std::vector<std::wstring>> items;
    bool startNew = true;
    for (std::size_t i = from; i < words.size(); ++i)
    {
        bool endsItem = false;
        const std::wstring word = StripListComma(words[i], endsItem);
        // An item is opened only when another word follows, so a trailing comma adds no empty
        // item. A leading comma does leave one, which AddDU and AddInstance reject.
        if (startNew)
            items.emplace_back();
        if (!word.empty())
            items.back().push_back(word);
        startNew = endsItem;
    }
    return items;
}

/// The position of the keyword, or words.size().
std::size_t Find(const std::vector<std::wstring>& words, const std::wstring& keyword, std::size_t from)
{
    for (std::size_t i = from; i < words.size(); ++i)
    {
        if (words[i] == keyword)
            return i;
    }
    // Callers use this value twice: as the end of the range that may hold flags, and as the sign
    // that no list follows.
    return words.size();
}

/// Whether flag is among words[from, to); any other word there is malformed.
bool HasFlag(const std::vector<std::wstring>& words, std::size_t from, std::size_t to,
             const std::wstring& flag, const std::vector<std::wstring>& known)
{
    bool found = false;
    for (std::size_t i = from; i < to; ++i)
    {
        // The check goes on after a match, so the first call for a line finds a misspelt flag
        // anywhere in the range, before the line has changed the state or the maps.
        if (std::find(known.begin(), known.end(), words[i]) == known.end())
            Malformed(L"unknown flag", words[i]);
        found = found || words[i] == flag;
    }
    return found;
}

std::wstring StripSuffix(const std::wstring& path, const std::wstring& suffix)
{
    // A path without the suffix comes back unchanged; Short relies on that to tell whether
    // anything was cut off.
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return path;
    return path.substr(0, path.size() - suffix.size());
}
} // namespace

DUGraph::DUGraph(const std::vector<std::wstring>& lines)
    : m_state(boost::make_shared<FakeInstallState>(FolderRoot)),
      m_duFoldersRead(boost::make_shared<std::vector<std::wstring>>()),
      m_duModels(
          boost::make_shared<std::map<std::wstring, boost::shared_ptr<InstallModel::DeploymentUnit>>>()),
      m_products(boost::make_shared<std::map<std::wstring, ProductPlan>>())
{
    // The readers hold the graph's maps, not the graph, so the manager may outlive it.
    const auto duModels = m_duModels;
    const auto duFoldersRead = m_duFoldersRead;
    const auto products = m_products;
    m_models = boost::make_shared<InstallModelManager>(
        [duModels, duFoldersRead](const std::wstring& seedPath, const std::wstring&,
                                  bool) -> boost::shared_ptr<InstallModel::IDeploymentUnit> {
            // "/graph/a-1.0-core-nu/2/seed.xml" becomes "/graph/a-1.0-core-nu/2/", the key under
            // which AddDU stored the model.
            const std::wstring folder = StripSuffix(seedPath, SeedFileName);
            // Noted before the lookup, so a folder whose model is missing is listed too.
            duFoldersRead->push_back(folder);
            const auto found = duModels->find(folder);
            return found == duModels->end() ? nullptr : found->second;
        },
        [products](const std::wstring& productSeedPath) -> boost::shared_ptr<InstallModel::IProduct> {
            const auto found = products->find(StripSuffix(productSeedPath, ProductSeedFileName));
            if (found == products->end())
                return nullptr;
            const ProductPlan& plan = found->second;
            // Built at the time of reading, not when the product line is parsed, so the features
            // that later instance lines added to the plan are included.
            return ProductBuilder(plan.id)
                .ProductType(plan.patch ? L"patch" : L"product")
                .Root(FeatureBuilder(RevisionedID(plan.id).CoreID()).Children(plan.features))
                .Build();
        });
    // Runs last because the parsers write to the state and the maps created above.
    for (const std::wstring& line : lines)
        Add(line);
}

DUGraph& DUGraph::Add(const std::wstring& line)
{
    const std::vector<std::wstring> words = SplitWords(line);
    if (words.empty())
        Malformed(L"empty line", line);
    if (words[0] == L"product" || words[0] == L"patch")
        AddEntry(words, words[0] == L"patch");
    else if (words[0] == L"instance")
        AddInstance(words);
    else
        AddDU(words);
    return *this;
}

/// A ResolvedID text from a short DU id without revision.
std::wstring Resolved(const std::wstring& shortId)
{
    // Four parts are already complete. Fewer go through Ref, so "a-2.0" becomes "a-2.0-core-nu";
    // five or more make Ref throw.
    return CountParts(shortId) == 4 ? shortId : DUGraph::Ref(shortId) + L"-nu";
}

std::wstring DUGraph::Revisioned(const std::wstring& shortId)
{
    const std::size_t comma = shortId.rfind(L',');
    // Both "a" and "a," are rejected, since neither names a revision.
    if (comma == std::wstring::npos || comma + 1 == shortId.size())
        Malformed(L"no revision", shortId);
    // The second part keeps its comma: "a,2" gives "a-1.0-core-nu" and ",2". A full text comes out
    // unchanged, so Folder can be given ids that were expanded before.
    return Resolved(shortId.substr(0, comma)) + shortId.substr(comma);
}

std::wstring DUGraph::Ref(const std::wstring& shortRef)
{
    switch (CountParts(shortRef))
    {
    case 1:
        return shortRef + L"-1.0-core";
    case 2:
        return shortRef + L"-core";
    case 3:
        return shortRef;
    // Four parts land here as well: a reference carries no object model.
    default:
        Malformed(L"not a reference", shortRef);
    }
}

std::wstring DUGraph::Folder(const std::wstring& shortId)
{
    const RevisionedID id(Revisioned(shortId));
    // Must give the same text as FakeInstallState::GetDUFolder does for this root, or the readers
    // would not find what was declared.
    return FolderRoot + id.GetResolvedID().Text() + L"/" + id.Revision() + L"/";
}

std::wstring DUGraph::Short(const std::wstring& id)
{
    const std::size_t comma = id.rfind(L',');
    const std::wstring base = id.substr(0, comma);
    const std::wstring revision = comma == std::wstring::npos ? std::wstring() : id.substr(comma);
    for (const std::wstring& suffix : {std::wstring(L"-1.0-core-nu"), std::wstring(L"-1.0-core")})
    {
        const std::wstring shortBase = StripSuffix(base, suffix);
        // What remains must be a bare core id. "x-y-1.0-core" would leave "x-y", which Ref would
        // read as core id "x" with version "y", so it is kept in full.
        if (shortBase != base && CountParts(shortBase) == 1)
            return shortBase + revision;
    }
    return id;
}

void DUGraph::AddDU(const std::vector<std::wstring>& words)
{
    const std::wstring id = Revisioned(words[0]);
    const std::size_t requires = Find(words, L"requires", 1);
    const std::vector<std::wstring> flags{L"nofolder", L"nomodel", L"runs"};
    DUBuilder du(id);
    // The property value is the id as written in the line, such as "a,2", not the expanded text.
    if (HasFlag(words, 1, requires, L"runs", flags))
        du.Install({Seed::Property(L"Ran", words[0])}).Uninstall({Seed::Property(L"Ran", words[0])});
    if (requires < words.size())
    {
        for (const std::vector<std::wstring>& item : ListItems(words, requires + 1))
        {
            // "requires b 32" fails here, because object models can be listed only in the refs of
            // an instance.
            if (item.size() != 1)
                Malformed(L"a required DU is one reference", words[0]);
            du.Requires(Ref(item[0]));
        }
    }
    // The empty folder set by hand wins over the one the state would derive. Without this flag the
    // folder is still known only once an entry holds the DU.
    if (HasFlag(words, 1, requires, L"nofolder", flags))
        m_state->SetDUFolder(id, std::wstring());
    // With no model in the map, the reader answers null for this folder. A second line for the
    // same revision replaces the model.
    if (!HasFlag(words, 1, requires, L"nomodel", flags))
        (*m_duModels)[Folder(id)] = du.Build();
}

void DUGraph::AddEntry(const std::vector<std::wstring>& words, bool patch)
{
    if (words.size() < 2)
        Malformed(L"an entry names its product DU", words[0]);
    const std::wstring productDU = Revisioned(words[1]);
    const std::size_t holds = Find(words, L"holds", 2);
    const std::vector<std::wstring> flags{L"disabled", L"oem", L"nomodel"};
    // The product DU comes first and is always held, so the list after "holds" need not name it;
    // naming it again would add it twice.
    std::vector<std::wstring> dus{productDU};
    if (holds < words.size())
    {
        for (const std::vector<std::wstring>& item : ListItems(words, holds + 1))
        {
            for (const std::wstring& du : item)
                dus.push_back(Revisioned(du));
        }
    }
    const ResolvedID productId = RevisionedID(productDU).GetResolvedID();
    const bool enabled = !HasFlag(words, 2, holds, L"disabled", flags);
    const std::wstring oem = HasFlag(words, 2, holds, L"oem", flags) ? L"oem" : L"";
    // The entry id is the product DU's text without revision: "app,1" gives "app-1.0-core-nu". Its
    // instances start empty and are added by later instance lines.
    m_state->AddEntry(InstallEntry(productId.Text(), productId.CoreID(), oem, productId,
                                   patch ? InstallEntryType::Patch : InstallEntryType::Product),
                      dus, {}, enabled);
    // Without a plan, a later instance line for this product throws. Declaring the same product
    // revision again starts a new plan and drops the features collected so far.
    if (!HasFlag(words, 2, holds, L"nomodel", flags))
    {
        ProductPlan plan;
        plan.id = productDU;
        plan.patch = patch;
        (*m_products)[Folder(productDU)] = plan;
    }
}

void DUGraph::AddInstance(const std::vector<std::wstring>& words)
{
    if (words.size() < 3)
        Malformed(L"an instance names its product and its id", words[0]);
    // The product is named without a revision here, unlike in the product line: "app", not
    // "app,1".
    const std::wstring productId = ResolvedID(Resolved(words[1])).Text();
    ProductPlan* plan = nullptr;
    for (auto& product : *m_products)
    {
        // Revisions are left out of the comparison. If several revisions of the product have
        // plans, the loop runs on and the last one in the order of folder texts gets the instance.
        if (CompareIdStrings(RevisionedID(product.second.id).GetResolvedID().Text(), productId) == 0)
            plan = &product.second;
    }
    if (!plan)
        Malformed(L"no product model for the instance", words[1]);

    const std::wstring& instanceId = words[2];
    const std::size_t refs = Find(words, L"refs", 3);
    const std::vector<std::wstring> flags{L"off", L"patch", L"children"};
    InstanceBuilder instance(instanceId);
    if (refs < words.size())
    {
        for (const std::vector<std::wstring>& item : ListItems(words, refs + 1))
        {
            if (item.empty())
                Malformed(L"empty reference", words[2]);
            // The first word is the reference and the rest are object models: "c 32 64" gives {32,
            // 64}, and "a" alone falls back to {nu}.
            std::vector<std::wstring> objectModels(item.begin() + 1, item.end());
            if (objectModels.empty())
                objectModels.push_back(L"nu");
            instance.DURef(Ref(item[0]), objectModels);
        }
    }
    if (HasFlag(words, 3, refs, L"patch", flags))
        instance.Patch();
    FeatureBuilder feature(instanceId);
    feature.WithInstance(instance);
    if (HasFlag(words, 3, refs, L"children", flags))
        feature.Children({FeatureBuilder(instanceId + L".child")});
    plan->features.push_back(feature);
    // An instance that is off stays in the product model but is missing from the entry's instances
    // in the state.
    if (!HasFlag(words, 3, refs, L"off", flags))
        m_state->AddInstances(productId, {instanceId});
}
} // namespace testsupport
