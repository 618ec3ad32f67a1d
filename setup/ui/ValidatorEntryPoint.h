// What a validator library exports: the entry point "ValidatorsDispatch", which runs one
// of the library's older-style checks by name, and the validator functions that
// newer-style validator declarations name one by one. A validator library includes this
// header and the interface it names, nothing else of the engine's.
#pragma once

#include "properties/IPropertyProvider.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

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

/// The status of a ValidatorResult. An int, so that a function may answer another value,
/// which the engine passes on unchanged.
namespace ValidatorStatus
{
enum Type : int
{
    Passed = 0,
    Failed = 1
};
} // namespace ValidatorStatus

/// The outcome of one newer-style validator function. A default result passes.
struct ValidatorResult
{
    /// Passed or Failed; the engine passes any other value on unchanged (and does not
    /// count it as a failure).
    int status = ValidatorStatus::Passed;
    /// "block" or "warn" for a failure; the engine fills an empty one from the
    /// validator's reference or declaration.
    std::wstring severity;
    /// Texts the function produced; the first one takes the place of
    /// "[$validator.output]" in the message.
    std::vector<std::wstring> outputs;
    /// The text to show for a failure; the engine fills an empty one as the severity.
    std::wstring message;
};

/// What a validator function reads its arguments through. One operation and no
/// destructor slot: the engine releases it through the concrete type it made.
class IValidatorContext
{
  public:
    /// The argument's value with its "[" property ids "]" expanded; "" (never null) for
    /// an argument the validator was not given (after an Error line).
    /// "$internal.contextType" reads "ProductContext", and any other name beginning
    /// with "$" reads the engine property of that name.
    virtual boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) = 0;

  protected:
    IValidatorContext() = default;
    IValidatorContext(const IValidatorContext&) = default;
    IValidatorContext& operator=(const IValidatorContext&) = default;
    ~IValidatorContext() = default;
};

/// A newer-style validator function: the execute entry point that a validator
/// declaration names in its library. Called with its context on the thread of the UI
/// layer while the engine waits; the context must not be kept after the call returns.
/// Must never let an exception escape.
typedef ValidatorResult (*ValidatorFunctionEntryPoint)(boost::shared_ptr<IValidatorContext> context);

/// Defines a validator function under its plain C name, visible to the loader:
///     VELMORA_VALIDATOR_FUNCTION(CheckFolder) { ValidatorResult result; ...; return result; }
#define VELMORA_VALIDATOR_FUNCTION(name)                                                                     \
    extern "C" __attribute__((visibility("default"))) ValidatorResult name(                                  \
        [[maybe_unused]] boost::shared_ptr<IValidatorContext> context)
