#pragma once

#include "BoundedString.h"

// The state that lives from load to unload, one copy for all callers. Both start as constants,
// so loading the library runs no code.
namespace Dllform {

// The value read when the current change began: what Reset in the dialog puts back.
extern constinit TBoundedString SavedSetting;

// Set by OK in the dialog; a change writes the edited value only when it is set.
extern constinit bool SaveRequested;

} // namespace Dllform
