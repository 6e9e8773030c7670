// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// What a tool on a console window of its own shows before the window, which
// closes as the tool ends, closes (os-win32.cc): its Shift_JIS bytes beside
// its UTF-8 form, as the texts of texts.h. Written with no line end: the key
// that ends the wait follows it.
#pragma once

#include "console.h"

namespace cpg::texts {

inline constexpr Text press_any_key = {
    "\x91\xb1\x8ds\x82\xb7\x82\xe9\x82\xc9\x82\xcd\x89\xbd\x82\xa9\x83L\x81["
    "\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2 . . .",
    "続行するには何かキーを押してください . . .",
};

}  // namespace cpg::texts
