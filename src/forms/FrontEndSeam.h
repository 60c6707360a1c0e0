#pragma once

#include <string>
#include <string_view>

// Where tests stand in for what the forms layer shows and sounds: the front-end, the warning box,
// the beep and the directory front-end modules are loaded from. The library itself never sets
// these; with none set, everything goes as it would in a host.
namespace forms {

class TFrontEnd;

// Called with a warning's text (code page 1252) instead of showing it.
using TWarningHandler = void (*)(std::string_view text);
// Called instead of sounding the beep.
using TBeepHandler = void (*)();

// One set of stand-ins. Each left null or empty means "as in a host".
struct TFrontEndHooks {
    // Shows forms and warnings and beeps instead of a loaded front-end; not owned.
    TFrontEnd* FrontEnd = nullptr;
    // Takes every warning, before any front-end is asked.
    TWarningHandler Warning = nullptr;
    // Takes every beep, before any front-end is asked.
    TBeepHandler Beep = nullptr;
    // Where front-end modules are looked for instead of the directory of the library itself.
    std::string ModuleDirectory{};
};

// Puts hooks in force for its lifetime, all four at once (a field left null or empty is not
// inherited from an outer seam, it means "as in a host"), and puts back the hooks it found when
// it goes, on every path out of a test. Seams nest; each must end before the one made before it.
//     forms::TFrontEndSeam seam{{.FrontEnd = &scripted, .Beep = CountBeep}};
class TFrontEndSeam {
public:
    explicit TFrontEndSeam(TFrontEndHooks hooks);
    ~TFrontEndSeam();
    TFrontEndSeam(const TFrontEndSeam&) = delete;
    TFrontEndSeam& operator=(const TFrontEndSeam&) = delete;

private:
    TFrontEndHooks previous_;
};

// The hooks in force now; all null and empty when no seam stands.
const TFrontEndHooks& FrontEndHooks();

} // namespace forms
