// String resolvers for tests that need to see which texts went through a resolver.
#pragma once

#include "properties/IStringResolver.h"

#include <string>

namespace testsupport
{
/// Shows every text as it is written, so a test sees the string ids a dialog was given;
/// knows no string id.
class VerbatimResolver final : public IStringResolver
{
  public:
    std::wstring resolve(const std::wstring& text) override
    {
        return text;
    }
    bool hasString(const std::wstring&) override
    {
        return false;
    }
};

/// Marks every text it resolves as "<text>", so a test sees that a text went through it;
/// knows every string id.
class MarkingResolver final : public IStringResolver
{
  public:
    std::wstring resolve(const std::wstring& text) override
    {
        return L"<" + text + L">";
    }
    bool hasString(const std::wstring&) override
    {
        return true;
    }
};
} // namespace testsupport
