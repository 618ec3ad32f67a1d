/*
 * Sorts argument names by their first character: "$" names are answered here, as the context
 * type's name or as a bracketed reference for the caller to expand, and the others go to the inner
 * provider.
 */
#include "properties/SequenceExecutorArgProvider.h"

#include "setuplib/StringUtils.h"

SequenceExecutorArgProvider::SequenceExecutorArgProvider(const boost::shared_ptr<IArgProvider>& inner,
                                                         ContextType contextType)
    : m_inner(inner), m_contextType(contextType)
{
}

boost::shared_ptr<std::wstring> SequenceExecutorArgProvider::getArg(const std::wstring& name)
{
    if (name.size() >= 2 && name[0] == L'$')
    {
        // The literal has to stay in lower case, because it is compared with the folded name. Any
        // other name, such as "$debug", becomes "[$debug]" in its original spelling.
        if (ToLowerAscii(name) == L"$internal.contexttype")
            return boost::shared_ptr<std::wstring>(new std::wstring(ContextTypeName(m_contextType)));
        // A reference, not a value: the property may change between reads, and the
        // caller expands references anyway.
        return boost::shared_ptr<std::wstring>(new std::wstring(L"[" + name + L"]"));
    }
    if (!m_inner)
        return boost::shared_ptr<std::wstring>();
    return m_inner->getArg(name);
}

boost::shared_ptr<SequenceExecutorArgProvider> CreateSequenceExecutorArgProvider(
    const boost::shared_ptr<IArgProvider>& inner, ContextType contextType)
{
    return boost::shared_ptr<SequenceExecutorArgProvider>(
        new SequenceExecutorArgProvider(inner, contextType));
}
