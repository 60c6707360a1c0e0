#pragma once

// Kept for the sources that include the POSIX directory helpers by their old place.
#include "posix/Directory.h"
