// The foundation's file-system helpers, one header per job; include the one a file needs.
#pragma once

#include "setuplib/CurrentFolder.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/UniqueNames.h"
#include "setuplib/VolumeChecks.h"
