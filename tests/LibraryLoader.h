#pragma once

// The library opened as a host opens it, for tests and test programs that call its exports. Needs
// neither GoogleTest nor the test support, so that a small host program can use it too.
#include "talverin.h"

#include <string>

#include <dlfcn.h>

namespace testing_support {

// Opens the library at path with dlopen (RTLD_NOW | RTLD_LOCAL) and looks up its three exports;
// closes it again when destroyed, unless Release() was called. When the library cannot be opened,
// or an export is missing, Loaded() is false, Error() says why and the missing procedures are null.
class TLibrary {
public:
    explicit TLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            error_ = Reason();
            return;
        }
        Wep = Find<decltype(&WEP)>("WEP");
        ShowSetting = Find<decltype(&SHOWSETTING)>("SHOWSETTING");
        ChangeSetting = Find<decltype(&CHANGESETTING)>("CHANGESETTING");
    }
    ~TLibrary() {
        if (handle_ && closeOnDestruction_)
            dlclose(handle_);
    }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    // Whether the library was opened and all three exports found.
    bool Loaded() const { return handle_ && Wep && ShowSetting && ChangeSetting; }
    // Why the library or an export could not be had; empty when Loaded().
    const std::string& Error() const { return error_; }
    // Keeps the library loaded for the rest of the process: the destructor no longer closes it.
    // The procedures stay valid.
    void Release() { closeOnDestruction_ = false; }

    decltype(&WEP) Wep = nullptr;
    decltype(&SHOWSETTING) ShowSetting = nullptr;
    decltype(&CHANGESETTING) ChangeSetting = nullptr;

private:
    static std::string Reason() {
        const char* reason = dlerror();
        return reason ? reason : "unknown dlopen failure";
    }

    template <typename TProcedure> TProcedure Find(const char* name) {
        void* procedure = dlsym(handle_, name);
        if (!procedure && error_.empty())
            error_ = Reason();
        return reinterpret_cast<TProcedure>(procedure);
    }

    void* handle_;
    bool closeOnDestruction_ = true;
    std::string error_;
};

} // namespace testing_support
