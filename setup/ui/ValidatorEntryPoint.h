// What a validator library exports: the entry point "ValidatorsDispatch", which runs one
// of the library's checks by name. A validator library includes this header and the
// interface it names, nothing else of the engine's.
#pragma once

#include "properties/IPropertyProvider.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// Runs the check named `function` on the property `propertyId` with the declaration's
/// `arguments` text (empty when the declaration gives none), reading what it needs from
/// `properties` (the run's properties as the dialog's product sequence sees them). It may
/// write a text into `output`, which the engine shows in place of "[$validator.output]"
/// in the check's error message; the text is kept between calls. No pointer is null, and
/// none may be kept after the call returns.
///
/// Answers 0 when the check passes, 1 when it fails, 3 when the check itself broke; any
/// other value tells the engine that the function is unknown or invalid. Called on the UI
/// thread while the engine thread waits; must never let an exception escape.
typedef int (*ValidatorsDispatchEntryPoint)(const std::wstring* function, const std::wstring* propertyId,
                                            const std::wstring* arguments,
                                            boost::shared_ptr<IPropertyProvider> properties,
                                            std::wstring* output);

/// Defines the entry point under its plain C name, visible to the loader:
///     VELMORA_VALIDATORS_DISPATCH { return *function == L"always" ? 0 : 7; }
#define VELMORA_VALIDATORS_DISPATCH                                                                          \
    extern "C" __attribute__((visibility("default"))) int ValidatorsDispatch(                                \
        const std::wstring* function, const std::wstring* propertyId, const std::wstring* arguments,         \
        boost::shared_ptr<IPropertyProvider> properties, std::wstring* output)
