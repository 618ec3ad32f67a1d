// A stack of UI text libraries, the most important one last.
#pragma once

#include "properties/IStringLibrary.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

/// Answers each id from the last library of the stack that holds it, so a library
/// later in the vector overrides the ones before it (the engine stacks
/// [engine, framework, product]). Null entries are skipped. Keeps its own copy of
/// the vector; the libraries themselves are shared.
class ChainedStringLibrary : public IStringLibrary
{
  public:
    explicit ChainedStringLibrary(const std::vector<boost::shared_ptr<IStringLibrary>>& libraries);

    bool lookupString(const std::wstring& id, std::wstring& text) override;
    bool hasString(const std::wstring& id) override;
    /// The name reported by the library that answers the id; "" when none does.
    std::wstring getLibraryName(const std::wstring& id) override;

  private:
    std::vector<boost::shared_ptr<IStringLibrary>> m_libraries;
};
