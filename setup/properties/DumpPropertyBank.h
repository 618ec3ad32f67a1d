// Writing the properties of a bank to the log.
#pragma once

#include <boost/shared_ptr.hpp>

class IPropertyAttributeProvider;
class IPropertyProvider;

/// Logs the provider's properties at Debug level between the lines
/// "+====== DUMP FOR PROPERTYBANK =======" and "+====================================".
/// "$" ids are counted but not listed. A value is shown only when the property is
/// known not to be hidden (PropertyUtil::IsHiddenProperty false); otherwise it reads
/// "********". A true "$debug" also shows undeclared properties, but never the value
/// of a property declared hidden, nor any value when there is no attribute provider
/// to tell hidden ones apart. The provider must not be null (an assertion fails).
void DumpPropertyBank(const boost::shared_ptr<IPropertyProvider>& provider,
                      const boost::shared_ptr<IPropertyAttributeProvider>& attributes);
