// The forms layer's test seam, and the dialogs a call leaves behind.
#include "Dllform/PasswordForm.h"
#include "Dllform/SettingOperations.h"
#include "forms/Application.h"
#include "forms/FrontEnd.h"
#include "forms/FrontEndSeam.h"
#include "forms/MessageBox.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Dllform::TBoundedString;
using Dllform::TPasswordForm;

// A front-end that plays the user from a script and notes how many forms were alive meanwhile.
class TStandInFrontEnd final : public forms::TFrontEnd {
public:
    std::function<void(TPasswordForm&)> User;
    std::vector<std::size_t> FormsAlive;

    void RunModal(forms::TForm& form) override {
        FormsAlive.push_back(forms::Application.FormCount());
        if (User)
            User(static_cast<TPasswordForm&>(form));
    }
    bool ShowWarning(forms::TWarningForm&) override { return true; }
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

// Every dialog a procedure opens is gone when the call returns, however the user or the front-end
// ended it.
class DialogLifetimeTest : public testing_support::TTempDirTest {
protected:
    void TearDown() override {
        EXPECT_EQ(forms::Application.FormCount(), 0u);
        TTempDirTest::TearDown();
    }
};

TEST_F(DialogLifetimeTest, NoFormIsLeftAfterADialog) {
    struct TCase {
        const char* Name;
        std::function<void(TPasswordForm&)> User;
    };
    const TCase cases[] = {
        {"OK", [](TPasswordForm& form) { form.ButtonClicked(form.BitBtn1); }},
        {"Cancel", [](TPasswordForm& form) { form.ButtonClicked(form.BitBtn2); }},
        {"close box", [](TPasswordForm& form) { form.CloseRequested(); }},
        {"no answer", nullptr},
        {"front-end fails", [](TPasswordForm&) { throw std::runtime_error("drawing failed"); }},
    };
    const std::filesystem::path client = MakeClient("Home");
    testing_support::WriteBytes(client / "CIS.INI", "[Modem(Home)]\r\nPort=COM2\r\n[Modem]\r\nPort=COM1\r\n");
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TStandInFrontEnd frontEnd;
        frontEnd.User = row.User;
        const forms::TFrontEndSeam seam{
            {.FrontEnd = &frontEnd, .Warning = CaptureWarning, .Beep = CountBeep}};
        const auto run = [&](const std::function<void()>& call) {
            try {
                call();
            } catch (const std::runtime_error&) {
            }
        };
        run([] {
            Dllform::ShowSetting(TBoundedString("Modem"), TBoundedString("Port"), TBoundedString("CIS.INI"));
        });
        run([] {
            Dllform::TChangeOutcome outcome;
            Dllform::ChangeSetting(TBoundedString("Modem"), TBoundedString("Port"), TBoundedString("x"),
                                   TBoundedString("CIS.INI"), TBoundedString("1"), outcome);
        });
        // Both dialogs were up, one at a time, and neither is left.
        EXPECT_EQ(frontEnd.FormsAlive, (std::vector<std::size_t>{1, 1}));
        EXPECT_EQ(forms::Application.FormCount(), 0u);
    }
}

} // namespace
