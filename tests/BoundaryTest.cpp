/*
 * Checks that RunGuarded turns whatever a callable throws into a warning that starts with the
 * procedure's name, and that a callable that throws nothing runs without one.
 */
#include "Dllform/Boundary.h"
#include "forms/MessageBox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Warnings;

void CaptureWarning(std::string_view text) {
    Warnings.emplace_back(text);
}

TEST(RunGuarded, WhatEscapesBecomesAWarning) {
    Warnings.clear();
    const forms::TFrontEndSeam seam{{.Warning = CaptureWarning}};
    Dllform::RunGuarded("CHANGESETTING", [] { throw std::runtime_error("cannot allocate"); });
    Dllform::RunGuarded("SHOWSETTING", [] { throw 42; });
    // "SHOWSETTING: " takes 13 characters, so 255 - 13 = 242 of the 400 e's remain.
    Dllform::RunGuarded("SHOWSETTING", [] { throw std::runtime_error(std::string(400, 'e')); });
    bool ran = false;
    Dllform::RunGuarded("SHOWSETTING", [&] { ran = true; });

    EXPECT_TRUE(ran);
    ASSERT_EQ(Warnings.size(), 3u);
    EXPECT_EQ(Warnings[0], "CHANGESETTING: cannot allocate");
    EXPECT_EQ(Warnings[1], "SHOWSETTING: unknown error");
    EXPECT_EQ(Warnings[2], "SHOWSETTING: " + std::string(255 - 13, 'e'));
}

} // namespace
