#include "WinModalWindow.h"

namespace forms::win {

namespace {

bool KeyIsDown(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

bool IsAltKey(int key) {
    return key == VK_MENU || key == VK_LMENU || key == VK_RMENU;
}

} // namespace

void TModalWindow::Destroy() {
    owner_.Enable();
    if (window_)
        DestroyWindow(window_);
    window_ = nullptr;
}

void TModalWindow::CloseBox() {
    Dispatch([&] { form_.CloseRequested(); });
    if (!finished_)
        Finish();
}

void TModalWindow::Fail(std::exception_ptr error) {
    if (!error_)
        error_ = std::move(error);
    Finish();
}

bool TModalWindow::HandleFormKey(const MSG& message) {
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd))
        return false;
    const auto key = static_cast<int>(message.wParam);
    const bool altDown = (message.lParam & (1 << 29)) != 0;
    if (message.message == WM_KEYDOWN && !KeyIsDown(VK_CONTROL) && !KeyIsDown(VK_SHIFT)) {
        if (key == VK_RETURN) {
            Dispatch([&] { form_.EnterPressed(); });
            return true;
        }
        if (key == VK_ESCAPE) {
            Dispatch([&] { form_.EscapePressed(); });
            return true;
        }
        return false;
    }
    if (message.message == WM_SYSKEYDOWN && altDown && !KeyIsDown(VK_CONTROL)) {
        if (IsAltKey(key)) {
            altUsed_ = false;
            return false;
        }
        // The key's character without its modifiers: letters come in upper case, which the form
        // folds. A dead key has no character of its own here.
        const UINT character = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_CHAR);
        if (character == 0 || (character & 0x80000000u) ||
            !form_.AcceleratorTarget(static_cast<char32_t>(character & 0xFFFF)))
            return false;
        altUsed_ = true;
        Dispatch([&] { form_.AcceleratorPressed(static_cast<char32_t>(character & 0xFFFF)); });
        return true;
    }
    if ((message.message == WM_SYSKEYUP || message.message == WM_KEYUP) && IsAltKey(key) && altUsed_) {
        altUsed_ = false;
        return true;
    }
    return false;
}

void TModalWindow::RunModal() {
    CentreOnScreen(window_);
    ShowWindow(window_, SW_SHOW);
    owner_.Disable();
    SetForegroundWindow(window_);
    UpdateWindow(window_);
    ShowFocus();
    TrackFocus();
    MSG message;
    while (!finished_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            Dispatch([&] { form_.CloseRequested(); });
            break;
        }
        if (got < 0)
            break;
        if (!HandleFormKey(message) && !IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!finished_)
            TrackFocus();
    }
    if (error_)
        std::rethrow_exception(error_);
}

} // namespace forms::win
