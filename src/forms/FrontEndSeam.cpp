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

} // namespace forms
