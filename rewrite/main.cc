// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
#include "rewrite.h"

int main() { return cpg::patch_run(rewrite::profile); }
