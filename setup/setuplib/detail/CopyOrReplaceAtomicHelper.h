// One attempt of CopyOrReplaceAtomic, which the replacement's tests fail step by step.
// Private to the foundation layer.
#pragma once

#include <string>

/// One attempt of CopyOrReplaceAtomic; rolls back what it did on failure. May raise
/// a Poco exception (a path Poco cannot parse, a source without a name).
bool CopyOrReplaceAtomicHelper(const std::wstring& source, const std::wstring& target,
                               const std::wstring& scratch);
