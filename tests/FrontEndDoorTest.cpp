// The door between the library and its front-ends, crossed by a front-end written in C: what the
// user does reaches the form's rules, an event method's error comes back once and as it was
// thrown, and a side built for another layout of the door is refused, not misread.
#include "TestSupport.h"

#include "Dllform/ModuleState.h"
#include "Dllform/PasswordForm.h"
#include "forms/Application.h"
#include "forms/DoorFrontEnd.h"
#include "forms/FormDoor.h"
#include "forms/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace {

using Dllform::TBoundedString;
using Dllform::TPasswordForm;
using Dllform::TSettingView;

// The table of the module at path, asked for with this library's door; null when it is not there
// or refuses.
const TalverinFrontEnd* CreateFrontEnd(const char* path, const char* qtPlatform = nullptr) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        return nullptr;
    const auto create =
        reinterpret_cast<TalverinCreateFrontEndProc>(dlsym(module, forms::FrontEndFactoryName));
    static const TalverinFrontEndSetup setup{sizeof(TalverinFrontEndSetup), nullptr, [] { return ""; },
                                             [] { return 0; }, [] { return 1; }};
    TalverinFrontEndSetup withPlatform = setup;
    withPlatform.QtPlatform = qtPlatform;
    return create ? create(TalverinFrontEndDoor, &withPlatform) : nullptr;
}

class FrontEndDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dllform::SavedSetting = TBoundedString("saved");
        Dllform::SaveRequested = false;
        unsetenv("TALVERIN_DOOR_SIZE");
    }
    void TearDown() override {
        unsetenv("TALVERIN_DOOR_SCRIPT");
        unsetenv("TALVERIN_DOOR_WARNING");
        unsetenv("TALVERIN_DOOR_SIZE");
        EXPECT_EQ(forms::Application.FormCount(), 0u);
    }

    // The C module's front-end as the application object sees it.
    static forms::TFrontEnd* ScriptedFrontEnd() {
        return forms::AdoptFrontEnd(CreateFrontEnd(TALVERIN_DOOR_MODULE));
    }
};

struct TPlay {
    const char* Name;
    TSettingView View;
    const char* Script;
    bool ClosedByButton; // else by the close box or Escape's Cancel
    bool Saved;
    const char* Edit1;
    bool HintsOn;
};

TEST_F(FrontEndDoorTest, ACFrontEndPlaysTheSettingDialog) {
    const TPlay plays[] = {
        {"Enter saves what was typed", TSettingView::Modify, "type:Edit1=typed enter", true, true, "typed",
         false},
        {"Escape cancels", TSettingView::Modify, "type:Edit1=typed escape", true, false, "typed", false},
        {"Alt+R puts back the saved value", TSettingView::Modify, "type:Edit1=typed alt:r enter", true, true,
         "saved", false},
        {"a click on Show Help turns the hints on", TSettingView::Modify, "toggle:CheckBox1", false, false,
         "value", true},
        {"Tab goes to OK, which Enter presses", TSettingView::Modify, "tab enter", true, true, "value",
         false},
        {"a click on OK", TSettingView::View, "click:BitBtn1", true, true, "value", false},
        {"Reset is not there to view a setting", TSettingView::View, "alt:r", false, false, "value", false},
    };
    forms::TFrontEnd* frontEnd = ScriptedFrontEnd();
    ASSERT_NE(frontEnd, nullptr);
    const forms::TFrontEndSeam seam{{.FrontEnd = frontEnd}};
    for (const TPlay& play : plays) {
        SCOPED_TRACE(play.Name);
        Dllform::SaveRequested = false;
        setenv("TALVERIN_DOOR_SCRIPT", play.Script, 1);
        TPasswordForm form(&forms::Application);
        form.Configure(play.View, TBoundedString("Modem: Port"), TBoundedString("value"));
        const int result = form.ShowModal();
        EXPECT_EQ(result, play.ClosedByButton ? form.BitBtn1.ModalResult : forms::mrCancel);
        EXPECT_EQ(Dllform::SaveRequested, play.Saved);
        EXPECT_EQ(form.Edit1.Text, play.Edit1);
        EXPECT_EQ(form.CheckBox1.Checked, play.HintsOn);
        EXPECT_EQ(form.Edit1.ShowHint, play.HintsOn);
        EXPECT_FALSE(form.ClosedUnseen);
    }
}

// Not derived from std::exception: what comes back is the object thrown, not a copy of its text.
struct TOwnError {
    int Code;
};

TEST_F(FrontEndDoorTest, AnEventMethodsErrorComesBackOnceTheDialogIsGone) {
    forms::TFrontEnd* frontEnd = ScriptedFrontEnd();
    ASSERT_NE(frontEnd, nullptr);
    const forms::TFrontEndSeam seam{{.FrontEnd = frontEnd}};
    // After the failed Reset the module presses Enter and the close box once more: they must do
    // nothing, or OK would save.
    setenv("TALVERIN_DOOR_SCRIPT", "type:Edit1=typed click:BitBtn3 enter", 1);
    int resets = 0;
    int code = 0;
    {
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("Modem: Port"), TBoundedString("value"));
        form.BitBtn3.OnClick = [&] {
            ++resets;
            throw TOwnError{42};
        };
        try {
            form.ShowModal();
        } catch (const TOwnError& error) {
            code = error.Code;
        }
        EXPECT_EQ(form.Edit1.Text, "typed");
    }
    EXPECT_EQ(code, 42);
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(Dllform::SaveRequested);
}

TEST_F(FrontEndDoorTest, AWarningGoesThroughTheSameDoor) {
    forms::TFrontEnd* frontEnd = ScriptedFrontEnd();
    ASSERT_NE(frontEnd, nullptr);
    const forms::TFrontEndSeam seam{{.FrontEnd = frontEnd}};
    const struct {
        const char* Script;
        bool Dismissed; // else the module counts it as not shown, and the text is written out
    } cases[] = {{"alt:o", true}, {"alt:O", true}, {"enter", true}, {"escape", true}, {"alt:x", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Script);
        setenv("TALVERIN_DOOR_WARNING", test.Script, 1);
        testing_support::TStderrCapture capture;
        forms::ShowWarning("the text");
        EXPECT_EQ(capture.Text(), test.Dismissed ? "" : "the text\n");
    }
}

TEST_F(FrontEndDoorTest, AModuleOfAnotherLayoutIsRefusedOrReadAsFarAsItGoes) {
    // A table too short for the calls this library makes: refused.
    setenv("TALVERIN_DOOR_SIZE", std::to_string(sizeof(TalverinFrontEnd) - sizeof(void*)).c_str(), 1);
    EXPECT_EQ(ScriptedFrontEnd(), nullptr);
    setenv("TALVERIN_DOOR_SIZE", "0", 1);
    EXPECT_EQ(ScriptedFrontEnd(), nullptr);
    // A longer one, from a module that knows entries this library does not: read as far as it knows.
    setenv("TALVERIN_DOOR_SIZE", std::to_string(sizeof(TalverinFrontEnd) + 64).c_str(), 1);
    forms::TFrontEnd* frontEnd = ScriptedFrontEnd();
    ASSERT_NE(frontEnd, nullptr);
    const forms::TFrontEndSeam seam{{.FrontEnd = frontEnd}};
    setenv("TALVERIN_DOOR_SCRIPT", "enter", 1);
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("Modem: Port"), TBoundedString("value"));
    EXPECT_EQ(form.ShowModal(), form.BitBtn1.ModalResult);
    EXPECT_TRUE(Dllform::SaveRequested);
}

TEST_F(FrontEndDoorTest, AModuleRefusesADescriptionTooSmallForIt) {
    TPasswordForm form(nullptr);
    form.Configure(TSettingView::Modify, TBoundedString("Modem: Port"), TBoundedString("value"));
    const forms::TFormDescription description(form);
    TalverinFormCalls shortCalls = *description.Form().Calls;
    shortCalls.Size = offsetof(TalverinFormCalls, EnterButton);
    // As a library of an older layout would describe the form: each structure a field short.
    TalverinForm shortForm = description.Form();
    shortForm.Size = offsetof(TalverinForm, Context);
    TalverinForm shortControls = description.Form();
    shortControls.ControlSize = offsetof(TalverinControl, Checked);
    TalverinForm shortTable = description.Form();
    shortTable.Calls = &shortCalls;
    TalverinForm longer = description.Form();
    longer.Size += 16;
    EXPECT_TRUE(forms::TFormDoor::Readable(&description.Form()));
    EXPECT_TRUE(forms::TFormDoor::Readable(&longer));
    for (const TalverinForm* refused : {&shortForm, &shortControls, &shortTable}) {
        // The check every C++ front-end makes, and the C one's.
        EXPECT_FALSE(forms::TFormDoor::Readable(refused));
        const TalverinFrontEnd* scripted = CreateFrontEnd(TALVERIN_DOOR_MODULE);
        ASSERT_NE(scripted, nullptr);
        setenv("TALVERIN_DOOR_SCRIPT", "enter", 1);
        EXPECT_EQ(scripted->RunModal(refused), TalverinClosedUnseen);
        EXPECT_EQ(scripted->ShowWarning(refused), TalverinWarningNotShown);
    }
    // Nothing was pressed.
    EXPECT_EQ(form.ModalResult, forms::mrNone);
    EXPECT_FALSE(Dllform::SaveRequested);
#ifdef TALVERIN_QT_MODULE
    // The Qt module, on Qt's offscreen platform, refuses before it draws anything.
    const TalverinFrontEnd* qt = CreateFrontEnd(TALVERIN_QT_MODULE, "offscreen");
    if (!qt)
        GTEST_SKIP() << "Qt's offscreen platform does not start here";
    for (const TalverinForm* refused : {&shortForm, &shortControls, &shortTable}) {
        EXPECT_EQ(qt->RunModal(refused), TalverinClosedUnseen);
        EXPECT_EQ(qt->ShowWarning(refused), TalverinWarningNotShown);
    }
    EXPECT_EQ(form.ModalResult, forms::mrNone);
#endif
}

} // namespace
