/*
 * Turns a call's result into the calling thread's errno, with a different code for each outcome.
 */
#include "Dllform/CallResult.h"

#include <cerrno>

namespace Dllform {

void TellCaller(TCallResult result) noexcept {
    switch (result) {
    case TCallResult::Done:
        // Library functions never reset errno to zero, so an earlier error would otherwise pass
        // for this call's.
        errno = 0;
        return;
    case TCallResult::Cancelled:
        errno = ECANCELED;
        return;
    case TCallResult::ClientNotFound:
        errno = ENOENT;
        return;
    case TCallResult::NoValue:
        errno = ENODATA;
        return;
    case TCallResult::Refused:
        errno = EINVAL;
        return;
    case TCallResult::Failed:
        errno = EIO;
        return;
    }
}

} // namespace Dllform
