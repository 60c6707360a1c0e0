#pragma once

#include <string_view>

// Finding the front-end that can show forms in this process, and loading its module.
namespace forms {

class TFrontEnd;

namespace posix {

// The front-end for this process, its module loaded from moduleDirectory (empty: the modules' own
// directory, talverin/ beside the library itself): Qt when the host runs Qt or a platform of Qt's
// can start here (ChooseQtPlatform), else the terminal when the process has a controlling
// terminal; null when neither module is there or can run. A module once loaded stays loaded for
// good, and whatever loading it changes of the host's process (QApplication sets the locale) is
// put back before this returns.
TFrontEnd* LoadFrontEnd(std::string_view moduleDirectory);

} // namespace posix

} // namespace forms
