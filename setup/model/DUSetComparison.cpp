#include "model/DUSetComparison.h"

#include <algorithm>
#include <boost/iterator/function_output_iterator.hpp>

void CollectDUsMissingFromMap(const boost::shared_ptr<std::set<RevisionedID>>& source,
                              const boost::shared_ptr<std::set<RevisionedID>>& other,
                              const boost::shared_ptr<std::vector<RevisionedID>>& out)
{
    // Both sets are sorted by the identifier order, so one merge walk finds what other
    // lacks, with the same equivalence a look-up in other would use. It collects
    // addresses, so that out grows once and each revision is copied once: growing out
    // while walking would copy every revision again at each doubling.
    std::vector<const RevisionedID*> missing;
    std::set_difference(
        source->begin(), source->end(), other->begin(), other->end(),
        boost::make_function_output_iterator([&missing](const RevisionedID& id) { missing.push_back(&id); }));
    out->reserve(out->size() + missing.size());
    for (const RevisionedID* revision : missing)
        out->push_back(*revision);
}

void CompareDUSets(const boost::shared_ptr<std::set<RevisionedID>>& first,
                   const boost::shared_ptr<std::set<RevisionedID>>& second,
                   const boost::shared_ptr<std::vector<RevisionedID>>& onlyInSecond,
                   const boost::shared_ptr<std::vector<RevisionedID>>& onlyInFirst)
{
    CollectDUsMissingFromMap(first, second, onlyInFirst);
    CollectDUsMissingFromMap(second, first, onlyInSecond);
}
