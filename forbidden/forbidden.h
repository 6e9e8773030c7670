// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// tarnok, the Forbidden tool: its title line and patch set.
#pragma once

#include "patch_run.h"

namespace forbidden {

// Field +11 of every entry becomes 8.
void patch_set(cpg::Image& dat);

inline constexpr cpg::ToolProfile profile = {
    {
        " \x81u\x83[\x83\x8b\x83J\x83m\x81"
        "E\x83\x94\x83"
        "B\x83G\x83\x8a\x83X\x81v\x8b\xd6\x92"
        "f\x83v\x83\x8d\x83O\x83\x89\x83\x80 \n",
        " 「ゼルカノ・ヴィエリス」禁断プログラム \n",
    },
    patch_set,
};

}  // namespace forbidden
