// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Z_vieris, the Rewrite tool: its title line and patch set.
#pragma once

#include "patch_run.h"

namespace rewrite {

// Header bytes, four fields of every entry, then 180 set-if-nonzero bytes.
void patch_set(cpg::Image& dat);

inline constexpr cpg::ToolProfile profile = {
    {
        " \x81u\x83[\x83\x8b\x83J\x83m\x81"
        "E\x83\x94\x83"
        "B\x83G\x83\x8a\x83X\x81v\x8f\x91\x82\xab\x8a\xb7\x82\xa6"
        "\x83v\x83\x8d\x83O\x83\x89\x83\x80 \n",
        " 「ゼルカノ・ヴィエリス」書き換えプログラム \n",
    },
    patch_set,
};

}  // namespace rewrite
