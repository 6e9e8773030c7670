// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The lock that a run takes on the save on POSIX systems.
#pragma once

#include "file_access.h"

namespace cpg {

// Takes the save's locks on the open file f, as FileAccess::lock, waiting
// for a holder to let go; never answers Lock::busy or Lock::refused.
Lock lock_save(int f, Waiting& waiting);

}  // namespace cpg
