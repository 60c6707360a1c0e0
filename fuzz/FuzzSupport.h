#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ChangeCheck.h"

// What the fuzz targets share: a property that must hold, reported as a crash when it does not,
// so that libFuzzer stops and keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, #condition);          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
