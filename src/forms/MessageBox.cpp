#include "MessageBox.h"

#include <cstdio>

namespace forms {

namespace {

constinit TWarningHandler WarningHandler = nullptr;

} // namespace

void ShowWarning(std::string_view text) {
    if (WarningHandler) {
        WarningHandler(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

TWarningHandler SetWarningHandler(TWarningHandler handler) {
    const TWarningHandler previous = WarningHandler;
    WarningHandler = handler;
    return previous;
}

} // namespace forms
