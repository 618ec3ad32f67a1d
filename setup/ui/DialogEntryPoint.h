// What a dialog library exports: the entry point "DialogDispatch", which shows one of the
// library's older-style dialogs by name. A dialog library includes this header and the
// interfaces it names, nothing else of the engine's.
#pragma once

#include "ui/IUIContext.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// Shows the dialog named `dialogName` and answers its DialogExitState: 0 next (its write
/// properties are set), 1 back, 2 cancelled, 3 the library has no dialog of that name,
/// 5 the dialog failed, 6 any other error. (4 is the engine's own answer for a silent run
/// whose properties failed their checks; a library that answers it is taken as an
/// unknown answer, and the dialog is cancelled.)
///
/// Everything the dialog reads or writes goes through `context`: its texts, the
/// properties its declaration allows, its arguments ("DialogArgument") and the checks
/// of GetValidatorBank. `word1` and `word2` point to two ints the engine owns for the
/// call (both 0 as it sets them); a library may use them as it likes while the call
/// lasts. No pointer is null, and none may be kept after the call returns.
///
/// Called on the session's UI thread while the engine thread waits; must never let an
/// exception escape.
typedef int (*DialogDispatchEntryPoint)(const std::wstring* dialogName, int* word1, int* word2,
                                        boost::shared_ptr<IUIContext> context);

/// Defines the entry point under its plain C name, visible to the loader:
///     VELMORA_DIALOG_DISPATCH { return *dialogName == L"Welcome" ? ShowWelcome(context) : 3; }
#define VELMORA_DIALOG_DISPATCH                                                                              \
    extern "C" __attribute__((visibility("default"))) int DialogDispatch(                                    \
        const std::wstring* dialogName, int* word1, int* word2, boost::shared_ptr<IUIContext> context)
