#include "WinPictures.h"
