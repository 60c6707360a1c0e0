#include "Dllform/CallResult.h"

#include <windows.h>

namespace Dllform {

// The last error, not the C runtime's errno: a host built with another runtime has its own errno.
void TellCaller(TCallResult result) noexcept {
    switch (result) {
    case TCallResult::Done:
        SetLastError(ERROR_SUCCESS);
        return;
    case TCallResult::Cancelled:
        SetLastError(ERROR_CANCELLED);
        return;
    case TCallResult::ClientNotFound:
        SetLastError(ERROR_FILE_NOT_FOUND);
        return;
    case TCallResult::NoValue:
        SetLastError(ERROR_NOT_FOUND);
        return;
    case TCallResult::Refused:
        SetLastError(ERROR_INVALID_DATA);
        return;
    case TCallResult::Failed:
        SetLastError(ERROR_WRITE_FAULT);
        return;
    }
}

} // namespace Dllform
