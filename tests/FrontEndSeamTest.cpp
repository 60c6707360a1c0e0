// The forms layer's test seam.
#include "forms/Application.h"
#include "forms/FrontEnd.h"
#include "forms/FrontEndSeam.h"
#include "forms/MessageBox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A front-end that shows nothing: the hooks only need one to point at.
class TStandInFrontEnd final : public forms::TFrontEnd {
public:
    void RunModal(forms::TForm&) override {}
    bool ShowWarning(std::string_view) override { return true; }
    void Beep() override {}
};

std::vector<std::string> Warnings;
int Beeps = 0;
void CaptureWarning(std::string_view text) {
    Warnings.emplace_back(text);
}
void CountBeep() {
    ++Beeps;
}
void IgnoreBeep() {}

// What the hooks in force do, as a caller of the forms layer sees it.
struct TObserved {
    forms::TFrontEnd* FrontEnd;
    std::size_t Warnings;
    int Beeps;
    std::string ModuleDirectory;
    bool operator==(const TObserved&) const = default;
};
TObserved Observe() {
    ::Warnings.clear();
    ::Beeps = 0;
    forms::ShowWarning("w");
    forms::MessageBeep(0);
    return {forms::FrontEndHooks().FrontEnd, ::Warnings.size(), ::Beeps,
            forms::FrontEndHooks().ModuleDirectory};
}

TEST(FrontEndSeam, NestedSeamsPutBackTheHooksInOrder) {
    TStandInFrontEnd outerFrontEnd;
    TStandInFrontEnd innerFrontEnd;
    const TObserved outer{&outerFrontEnd, 1, 1, "/outer"};
    const TObserved inner{&innerFrontEnd, 0, 0, ""};
    {
        forms::TFrontEndSeam outerSeam{{.FrontEnd = &outerFrontEnd,
                                        .Warning = CaptureWarning,
                                        .Beep = CountBeep,
                                        .ModuleDirectory = "/outer"}};
        EXPECT_EQ(Observe(), outer);
        EXPECT_EQ(forms::Application.FrontEnd(), &outerFrontEnd);
        {
            // Fields left out are not inherited: the warning goes to the front-end, the beep nowhere.
            forms::TFrontEndSeam innerSeam{{.FrontEnd = &innerFrontEnd, .Beep = IgnoreBeep}};
            EXPECT_EQ(Observe(), inner);
            EXPECT_EQ(forms::Application.FrontEnd(), &innerFrontEnd);
        }
        EXPECT_EQ(Observe(), outer);
        // A single hook changed the old way inside a seam goes back with the seam as well.
        forms::SetBeepHandler(IgnoreBeep);
        forms::SetFrontEndModuleDirectory("/elsewhere");
    }
    // Nothing stands in any more: the library would choose, show and ring as in a host.
    EXPECT_EQ(forms::FrontEndHooks().FrontEnd, nullptr);
    EXPECT_EQ(forms::FrontEndHooks().Warning, nullptr);
    EXPECT_EQ(forms::FrontEndHooks().Beep, nullptr);
    EXPECT_EQ(forms::FrontEndHooks().ModuleDirectory, "");
}

TEST(FrontEndSeam, ASeamLeftByAnExceptionPutsBackTheHooks) {
    TStandInFrontEnd frontEnd;
    forms::TFrontEndSeam outerSeam{{.FrontEnd = &frontEnd, .Warning = CaptureWarning}};
    // As a failed assertion leaves a test's scope, so does an exception; both end the seam.
    const auto failingTest = [] {
        forms::TFrontEndSeam seam{{.Beep = CountBeep, .ModuleDirectory = "/leaked"}};
        throw std::runtime_error("test failed");
    };
    EXPECT_THROW(failingTest(), std::runtime_error);
    EXPECT_EQ(forms::FrontEndHooks().FrontEnd, &frontEnd);
    EXPECT_EQ(forms::FrontEndHooks().Warning, &CaptureWarning);
    EXPECT_EQ(forms::FrontEndHooks().Beep, nullptr);
    EXPECT_EQ(forms::FrontEndHooks().ModuleDirectory, "");
}

} // namespace
