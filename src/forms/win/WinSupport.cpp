#include "WinSupport.h"

#include "WinText.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

namespace forms::win {

HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    // The module is found from the address of a function inside it, which works in a DLL and in a
    // program alike. The reference count stays as it was, so no FreeLibrary is owed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
}

TFormClass::TFormClass(const wchar_t* name, WNDPROC procedure) : name_(name) {
    // This fails while a window of the old class still exists; the registration below then fails
    // too, and Registered() reports false.
    UnregisterClassW(name, ModuleInstance());
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    // The dialog manager keeps its state in these: Tab, the arrows and the focus's return on
    // activation work as in any dialog.
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = ModuleInstance();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A class background given as a system colour is its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    registered_ = RegisterClassExW(&windowClass) != 0;
}

TFormClass::~TFormClass() {
    if (registered_)
        UnregisterClassW(name_, ModuleInstance());
}

void InitCommonControlsOnce() {
    // The local static runs the lambda on the first call, and once even when threads arrive
    // together. Its result is not acted on.
    static const bool done = [] {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_WIN95_CLASSES;
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)done;
}

int ScreenPixelsPerInch() {
    const HDC screen = GetDC(nullptr);
    if (!screen)
        return 96;
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixelsPerInch > 0 ? pixelsPerInch : 96;
}

namespace {

// The scalable faces that stand in for a bitmap face: Arial, as the system or fontconfig gives it
// (Liberation Sans under Wine, the face the Qt front-end stands in with), whose bold is as dark as
// the bitmap face's; else Wine's own Tahoma, whose bold is lighter.
constexpr const wchar_t* StandInFaces[] = {L"Arial", L"Tahoma"};

HFONT MakeFont(int height, int weight, const wchar_t* face) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

// What GDI made of a font: its face, metrics, and the width of every printable ASCII character in
// a row, so that any text is about as wide.
struct TRealisedFont {
    std::wstring Face;
    TEXTMETRICW Metrics{};
    LONG SampleWidth = 0;
};

bool Realise(HFONT font, TRealisedFont& realised) {
    const HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    const HGDIOBJ previous = SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    wchar_t sample[0x7F - 0x20];
    for (int i = 0; i < 0x7F - 0x20; ++i)
        sample[i] = static_cast<wchar_t>(0x20 + i);
    SIZE extent{};
    const bool done = GetTextFaceW(screen, LF_FACESIZE, face) > 0 &&
                      GetTextMetricsW(screen, &realised.Metrics) &&
                      GetTextExtentPoint32W(screen, sample, 0x7F - 0x20, &extent);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    realised.Face = face;
    realised.SampleWidth = extent.cx;
    return done;
}

// The character height of what GDI made: its cell without the internal leading.
LONG CharacterHeight(const TEXTMETRICW& metrics) {
    return metrics.tmHeight - metrics.tmInternalLeading;
}

bool Scalable(const TEXTMETRICW& metrics) {
    return (metrics.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR)) != 0;
}

// A bitmap face has its sizes, and GDI gives the nearest it has (MS Sans Serif stops at 16 pixels
// where 22 are asked at 192 pixels per inch), or another face, or no bold. Then the font is not the
// one asked for.
bool RealisedAsAsked(const TRealisedFont& realised, const wchar_t* face, int height, int weight) {
    if (Scalable(realised.Metrics))
        return realised.Metrics.tmWeight >= weight;
    return _wcsicmp(realised.Face.c_str(), face) == 0 && CharacterHeight(realised.Metrics) == -height &&
           realised.Metrics.tmWeight >= weight;
}

// A scalable face, of weight, in place of bitmap, a font of character height -height that GDI could
// not make as asked: the largest character height up to that whose sample is no wider than the bitmap
// face's would be at that height, and whose line is at most a pixel taller. Null when no stand-in
// face can be made.
HFONT StandIn(const TRealisedFont& bitmap, int height, int weight) {
    const LONG made = std::max<LONG>(CharacterHeight(bitmap.Metrics), 1);
    const LONG width = MulDiv(bitmap.SampleWidth, -height, made);
    const LONG line = MulDiv(bitmap.Metrics.tmHeight, -height, made) + 1;
    for (const wchar_t* face : StandInFaces) {
        for (int pixels = -height; pixels > -height / 2; --pixels) {
            const HFONT candidate = MakeFont(-pixels, weight, face);
            TRealisedFont realised;
            if (candidate && Realise(candidate, realised) && Scalable(realised.Metrics) &&
                realised.Metrics.tmWeight >= weight && realised.SampleWidth <= width &&
                realised.Metrics.tmHeight <= line)
                return candidate;
            if (candidate)
                DeleteObject(candidate);
        }
    }
    return nullptr;
}

} // namespace

TFontHandle::TFontHandle(const TFont& font, int pixelsPerInch) {
    const std::wstring face = ToWide(font.Name);
    // A face name longer than GDI takes would name another face: then the system's choice.
    const bool fits = face.size() < LF_FACESIZE;
    const int height = ScaledPixels(font.Height, pixelsPerInch);
    const int weight = font.Bold ? FW_BOLD : FW_NORMAL;
    font_ = MakeFont(height, weight, fits ? face.c_str() : L"");
    // Only a character height can be checked against what GDI made; a cell height is left as it is.
    TRealisedFont realised;
    if (!font_ || !fits || height >= 0 || !Realise(font_, realised) ||
        RealisedAsAsked(realised, face.c_str(), height, weight))
        return;
    if (const HFONT standIn = StandIn(realised, height, weight)) {
        DeleteObject(font_);
        font_ = standIn;
    }
}

TFontHandle::~TFontHandle() {
    if (font_)
        DeleteObject(font_);
}

TFontHandle::TFontHandle(TFontHandle&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}

TFontHandle& TFontHandle::operator=(TFontHandle&& other) noexcept {
    if (this != &other) {
        if (font_)
            DeleteObject(font_);
        font_ = std::exchange(other.font_, nullptr);
    }
    return *this;
}

COLORREF ToColorRef(TColor color) {
    // This value stands for a system colour, so it is tested before the number is split into
    // channels.
    if (color == ColorWindowText)
        return GetSysColor(COLOR_WINDOWTEXT);
    // TColor has red in its high byte and COLORREF in its low one: 0xFF8000 becomes RGB(255, 128,
    // 0), which is 0x0080FF.
    return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    // The length may be an overestimate; the copy says how much it holds.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // The size passed includes the terminating null, while the count returned does not; hence the
    // extra unit above and the resize below.
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

SIZE WindowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle) {
    RECT rect{0, 0, clientWidth, clientHeight};
    // The rectangle grows outwards, so left and top turn negative and the size has to be taken as
    // differences. FALSE means the window has no menu bar.
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void CentreOnScreen(HWND window) {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The work area need not start at 0: from 60 to 1920, a window 400 wide goes to 60 + (1860 -
    // 400) / 2 = 790.
    const int left = area.left + (area.right - area.left - width) / 2;
    const int top = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TrimSystemMenu(HWND window) {
    // FALSE gives the window a copy of the system menu of its own, so the deletions do not touch
    // other windows.
    const HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu)
        return;
    for (const UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
        DeleteMenu(menu, command, MF_BYCOMMAND);
    // What is left may start or end with a separator.
    const int count = GetMenuItemCount(menu);
    if (count > 0 && GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR)
        DeleteMenu(menu, 0, MF_BYPOSITION);
}

} // namespace forms::win
