#include "FrontEndSeam.h"

#include <utility>

namespace forms {

namespace {

// Made on first use, so that loading the library runs no constructor.
TFrontEndHooks& HooksInForce() {
    static TFrontEndHooks hooks;
    return hooks;
}

} // namespace

TFrontEndSeam::TFrontEndSeam(TFrontEndHooks hooks)
    : previous_(std::exchange(HooksInForce(), std::move(hooks))) {}

TFrontEndSeam::~TFrontEndSeam() {
    HooksInForce() = std::move(previous_);
}

const TFrontEndHooks& FrontEndHooks() {
    return HooksInForce();
}

TFrontEnd* SetFrontEnd(TFrontEnd* frontEnd) {
    return std::exchange(HooksInForce().FrontEnd, frontEnd);
}

TWarningHandler SetWarningHandler(TWarningHandler handler) {
    return std::exchange(HooksInForce().Warning, handler);
}

TBeepHandler SetBeepHandler(TBeepHandler handler) {
    return std::exchange(HooksInForce().Beep, handler);
}

void SetFrontEndModuleDirectory(std::string_view directory) {
    HooksInForce().ModuleDirectory = directory;
}

} // namespace forms
