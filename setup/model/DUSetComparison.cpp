#include "model/DUSetComparison.h"

#include <algorithm>
#include <iterator>

void CollectDUsMissingFromMap(const boost::shared_ptr<std::set<RevisionedID>>& source,
                              const boost::shared_ptr<std::set<RevisionedID>>& other,
                              const boost::shared_ptr<std::vector<RevisionedID>>& out)
{
    // Both sets are sorted by the identifier order, so one merge walk finds what other
    // lacks, with the same equivalence a look-up in other would use.
    std::set_difference(source->begin(), source->end(), other->begin(), other->end(),
                        std::back_inserter(*out));
}

void CompareDUSets(const boost::shared_ptr<std::set<RevisionedID>>& first,
                   const boost::shared_ptr<std::set<RevisionedID>>& second,
                   const boost::shared_ptr<std::vector<RevisionedID>>& onlyInSecond,
                   const boost::shared_ptr<std::vector<RevisionedID>>& onlyInFirst)
{
    CollectDUsMissingFromMap(first, second, onlyInFirst);
    CollectDUsMissingFromMap(second, first, onlyInSecond);
}
