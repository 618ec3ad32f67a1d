// What a library of "sharedlib" actions exports, and what it may ask of the engine
// beyond its action context. A plug-in includes this header and nothing else of the
// engine's.
#pragma once

#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "properties/IActionContext.h"
#include "properties/IActionExecuteData.h"

#include <boost/shared_ptr.hpp>

/// An action's code: called with the action's context and execute data on the engine's
/// main thread, synchronously; its int is the action's result (0 success, 1 failure,
/// 2 rollback, 3 unsupported type), handed back to the sequence unchanged. Neither
/// pointer is null, and neither may be kept after the call returns.
///
/// An entry point must never let an exception escape: nothing between it and the
/// sequence catches one. Catch everything and answer 1.
///
/// The engine loads a library once per real path and keeps it loaded until the process
/// ends, whatever other libraries it loads meanwhile: what an execute keeps in the
/// library's own memory (a handle, a list of what it changed) is still there for the
/// rollback of the same run, and a thread the library started may run on.
typedef int (*ActionEntryPoint)(IActionContext* context, const IActionExecuteData* data);

/// Defines an entry point of that type under its plain C name, visible to the loader:
///     VELMORA_ACTION_ENTRY_POINT(Succeed) { return 0; }
#define VELMORA_ACTION_ENTRY_POINT(name)                                                                     \
    extern "C" __attribute__((visibility("default"))) int name(IActionContext* context,                      \
                                                               const IActionExecuteData* data)

/// Offered by the engine's action contexts beside IActionContext; a plug-in finds it
/// with dynamic_cast<IRunCanceler*>(context). Wrapping contexts pass it on.
///
/// No virtual destructor: never destroyed through this type.
class IRunCanceler
{
  public:
    /// Cancels the run as the user's cancel button does: the run's progress monitor is
    /// told to cancel, and the sequence turns to rollback once the action returns.
    /// False when the context has no progress monitor, so nothing can be cancelled.
    virtual bool CancelRun() = 0;

  protected:
    IRunCanceler() = default;
    IRunCanceler(const IRunCanceler&) = default;
    IRunCanceler& operator=(const IRunCanceler&) = default;
    ~IRunCanceler() = default;
};

/// Offered by the engine's action contexts beside IActionContext; a plug-in finds it
/// with dynamic_cast<IRegistryAccess*>(context). Gives the registry store the engine
/// itself reads and writes (the installer key and its "Path" value among others), so a
/// value an action writes is the one the engine and later runs find. A plug-in calls
/// the store's own operations only: the free functions of platform/IRegistryStore.h are
/// the engine's and are not there for a plug-in to call.
///
/// No virtual destructor: never destroyed through this type.
class IRegistryAccess
{
  public:
    /// The process's registry store; never empty. Kept no longer than the call.
    virtual boost::shared_ptr<Platform::IRegistryStore> GetRegistryStore() = 0;

  protected:
    IRegistryAccess() = default;
    IRegistryAccess(const IRegistryAccess&) = default;
    IRegistryAccess& operator=(const IRegistryAccess&) = default;
    ~IRegistryAccess() = default;
};

/// Offered by the engine's action contexts beside IActionContext; a plug-in finds it
/// with dynamic_cast<IFileSystemAccess*>(context). Gives the file seam the engine's own
/// durable steps go through (platform/IFileSystem.h), so that a plug-in's file steps are
/// counted, stopped at and failed as the engine's are. A plug-in calls the seam's own
/// operations only (and the inline ScopedDescriptor): the free functions of
/// platform/IFileSystem.h are the engine's.
///
/// No virtual destructor: never destroyed through this type.
class IFileSystemAccess
{
  public:
    /// The process's file system; never empty. Kept no longer than the call.
    virtual boost::shared_ptr<Platform::IFileSystem> GetFileSystem() = 0;

  protected:
    IFileSystemAccess() = default;
    IFileSystemAccess(const IFileSystemAccess&) = default;
    IFileSystemAccess& operator=(const IFileSystemAccess&) = default;
    ~IFileSystemAccess() = default;
};
