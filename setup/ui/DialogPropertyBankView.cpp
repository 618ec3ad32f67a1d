/*
 * Stands between a dialog and the product context: an id is first tested against the declaration's
 * lists, then resolved to its declared id, and only then passed on. The factory folds the keys of
 * both lists once, and each test folds the id it is given, so both sides compare in lower case.
 * Reads end in the context's getters and writes in its SetOutput; a refused read answers an empty
 * result, a refused write only leaves log lines.
 */
#include "ui/DialogPropertyBankView.h"

#include "platform/InstallLog.h"
#include "properties/IPropertyResolver.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/IProductContext.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <set>

namespace
{
// Ids with a leading "$" bypass the read list and can never be written, even if the write list has
// such a key.
bool IsEngineId(const std::wstring& id)
{
    return !id.empty() && id[0] == L'$';
}

/// The key a list is searched with: the name of a scoped id, folded.
std::wstring ListKey(const std::wstring& id)
{
    // The scope plays no part in the match: "Scope$InstallDir" and "INSTALLDIR" both search for
    // "installdir".
    return ToLowerAscii(PropertyUtil::IsScopedId(id) ? PropertyUtil::GetName(id) : id);
}

/// A copy of the map with its keys folded; iterating in the source's order lets the later
/// of two keys that fold alike overwrite the earlier.
template <class Map> boost::shared_ptr<Map> FoldedCopy(const Map& source)
{
    const boost::shared_ptr<Map> folded = boost::make_shared<Map>();
    for (const typename Map::value_type& entry : source)
        (*folded)[ToLowerAscii(entry.first)] = entry.second;
    return folded;
}
} // namespace

// Stores the lists as they come; they must already be folded copies, or ListKey would miss keys
// holding capitals.
DialogPropertyBankView::DialogPropertyBankView(const boost::shared_ptr<IProductContext>& target,
                                               const boost::shared_ptr<IPropertyResolver>& resolver,
                                               const boost::shared_ptr<ReadList>& readList,
                                               const boost::shared_ptr<WriteList>& writeList)
    : m_target(target), m_resolver(resolver), m_readList(readList), m_writeList(writeList)
{
}

boost::shared_ptr<DialogPropertyBankView> CreateDialogPropertyBankView(
    const boost::shared_ptr<IProductContext>& target, const InstallModel::ReadPropertyMapPtr& readList,
    const InstallModel::WritePropertyMapPtr& writeList, const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(target);
    VELMORA_ASSERT(writeList);
    VELMORA_ASSERT(resolver);
    // Stays null without a read list, which opens all reads. An empty list is different: it leaves
    // only "$" ids and the write list's keys readable.
    boost::shared_ptr<DialogPropertyBankView::ReadList> readCopy;
    if (readList)
        readCopy = FoldedCopy(*readList);
    return boost::shared_ptr<DialogPropertyBankView>(
        new DialogPropertyBankView(target, resolver, readCopy, FoldedCopy(*writeList)));
}

bool DialogPropertyBankView::IsReadable(const std::wstring& id) const
{
    if (id.empty())
        return false;
    if (!m_readList || IsEngineId(id))
        return true;
    const std::wstring key = ListKey(id);
    // A key of the write list is readable too, so a dialog can show the present value of what it
    // sets.
    return m_readList->count(key) != 0 || m_writeList->count(key) != 0;
}

bool DialogPropertyBankView::IsWritable(const std::wstring& id) const
{
    if (id.empty() || IsEngineId(id))
        return false;
    return m_writeList->count(ListKey(id)) != 0;
}

// Called after the list test, which therefore judges the id as the dialog gave it, not the
// declared one. The fallback lets the read or write go ahead under the given id.
std::wstring DialogPropertyBankView::Resolve(const std::wstring& id) const
{
    const std::wstring declared = m_resolver->GetDeclaredId(id, PropertyUtil::ProductScope);
    if (!declared.empty())
        return declared;
    InstallLog::Error(L"DialogPropertyBankView: could not resolve property.  Id: " + id);
    return id;
}

// Only logs; the caller must return by itself. The ids listed are the folded keys, so they appear
// in lower case.
void DialogPropertyBankView::RefuseWrite(const std::wstring& id) const
{
    InstallLog::Error(L"DialogPropertyBankView: disallowing write to property.  Id: " + id);
    if (m_writeList->empty())
    {
        InstallLog::Error(L"There are no write properties in this view.");
        return;
    }
    std::vector<std::wstring> ids;
    for (const WriteList::value_type& entry : *m_writeList)
        ids.push_back(entry.first);
    InstallLog::Error(L"Available write property ids: " + boost::algorithm::join(ids, L", "));
}

boost::shared_ptr<Property> DialogPropertyBankView::getProperty(const std::wstring& id)
{
    if (!IsReadable(id))
        return boost::shared_ptr<Property>();
    return m_target->getProperty(Resolve(id));
}

boost::shared_ptr<std::vector<std::wstring>> DialogPropertyBankView::getPropertyIds()
{
    if (!m_readList)
        return m_target->getPropertyIds();
    // The set merges a key found in both lists and sorts the result. Ids readable only for their
    // leading "$" do not appear.
    std::set<std::wstring> ids;
    // getProperty resolves each key, so a key the resolver cannot place adds an Error line on
    // every listing.
    for (const ReadList::value_type& entry : *m_readList)
        if (getProperty(entry.first))
            ids.insert(entry.first);
    for (const WriteList::value_type& entry : *m_writeList)
        if (getProperty(entry.first))
            ids.insert(entry.first);
    return boost::make_shared<std::vector<std::wstring>>(ids.begin(), ids.end());
}

std::wstring DialogPropertyBankView::getValue(const std::wstring& id)
{
    if (!IsReadable(id))
        return std::wstring();
    return m_target->getValue(Resolve(id));
}

void DialogPropertyBankView::setProperty(const boost::shared_ptr<Property>& property)
{
    VELMORA_ASSERT(property);
    // Copied before the renaming below, so the test and the refusal lines use the id the dialog
    // gave; a refused property keeps its id.
    const std::wstring id = property->GetId();
    if (!IsWritable(id))
    {
        RefuseWrite(id);
        return;
    }
    // Changes the caller's own object, which still carries the resolved id after the call.
    property->SetId(Resolve(id));
    m_target->SetOutput(property->GetId(), property->GetValue());
}

// Same test and resolving as setProperty, but with no object of the caller's to rename.
void DialogPropertyBankView::setValue(const std::wstring& id, const std::wstring& value)
{
    if (!IsWritable(id))
    {
        RefuseWrite(id);
        return;
    }
    m_target->SetOutput(Resolve(id), value);
}
