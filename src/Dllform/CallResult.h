#pragma once

// How a call ended, told to its caller through the platform's per-thread error number, since the
// procedures return nothing.
namespace Dllform {

// How a call ended, for its caller, who otherwise learns only what the buffers and the file say.
enum class TCallResult {
    Done,           // shown, or the file holds the value the call asked for
    Cancelled,      // the user cancelled or closed the dialog, or it could be shown nowhere
    ClientNotFound, // win.ini and the client's files lead to no setting file
    NoValue,        // the value to show is missing or empty
    Refused,        // an argument is missing, a name or value would bend a line, or a value is
                    // too long to change
    Failed,         // a file could not be read or written, or an error ended the call
};

// Sets the calling thread's error number to result, as the last thing a procedure does: errno on
// Linux (0, ECANCELED, ENOENT, ENODATA, EINVAL, EIO), the last error on Windows (ERROR_SUCCESS,
// ERROR_CANCELLED, ERROR_FILE_NOT_FOUND, ERROR_NOT_FOUND, ERROR_INVALID_DATA, ERROR_WRITE_FAULT),
// in the order of TCallResult.
void TellCaller(TCallResult result) noexcept;

} // namespace Dllform
