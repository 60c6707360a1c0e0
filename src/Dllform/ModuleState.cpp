/*
 * Defines the dialog's shared state; constinit rejects any initialiser needing code at load.
 */
#include "ModuleState.h"

namespace Dllform {

constinit TBoundedString SavedSetting;
constinit bool SaveRequested = false;

} // namespace Dllform
