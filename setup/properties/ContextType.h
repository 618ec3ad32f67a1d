// The kinds of context in which arguments are read.
#pragma once

#include <string>

/// Which context reads an argument; "$internal.contextType" answers its name. The
/// numbers are part of the interface with action and dialog libraries.
enum class ContextType : int
{
    ActionContext = 0,
    ProductContext = 1,
    UIContext = 2
};

/// "ActionContext", "ProductContext" or "UIContext"; "*** Unrecognized ContextType ***"
/// for any other number.
std::wstring ContextTypeName(ContextType type);
