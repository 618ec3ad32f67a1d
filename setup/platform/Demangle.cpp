/*
 * Makes type names readable through the C++ ABI's demangler, falling back to the input.
 */
#include "platform/Demangle.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace Platform
{
std::string DemangleTypeName(const char* mangled)
{
    if (mangled == nullptr)
        return std::string();
    int status = 0;
    // The demangler allocates its result with malloc, so free must release it, not delete.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    if (status == 0 && readable)
        return std::string(readable.get());
    return std::string(mangled);
}
} // namespace Platform
