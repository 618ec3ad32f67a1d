#include "properties/ContextType.h"

std::wstring ContextTypeName(ContextType type)
{
    switch (type)
    {
    case ContextType::ActionContext:
        return L"ActionContext";
    case ContextType::ProductContext:
        return L"ProductContext";
    case ContextType::UIContext:
        return L"UIContext";
    }
    // A number from outside the engine (a plug-in's cast) lands here.
    return L"*** Unrecognized ContextType ***";
}
