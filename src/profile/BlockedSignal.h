#pragma once

// Kept for the sources that include the signal guard by its old place.
#include "posix/BlockedSignal.h"
