// The executor of "sharedlib" actions: plug-in libraries in each DU's actions folder.
#pragma once

#include "velmora/sequencing/IActionExecutor.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// A new executor for the source type "sharedlib". For each action it loads the library
/// named by the source name ("X" is "X.so") from the folder the context answers for
/// "$du.actionsdir", finds the execute data's entry point (ActionEntryPoint.h) and
/// returns what the entry point returns. Each library is loaded once per executor and
/// stays loaded until the process ends; each entry point is looked up once.
///
/// A source name must be a plain file name: one holding "/", "\" or NUL, like an empty
/// actions folder, source name or entry point, or a library or entry point that cannot
/// be found or loaded (LoadLibraryFunction refuses a library another user may have
/// chosen and one that is no complete library), is refused with an Error line naming
/// the library and the entry point, and the result 2 (Rollback): an action that could
/// not run turns the transaction back, never lets it commit. Nothing is run. What an
/// entry point throws reaches the caller.
///
/// The engine folder is only logged. Thread-safe.
boost::shared_ptr<IActionExecutor> GetNativeActionExecutor(const std::wstring& engineFolder);
