// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
/* The one byte of a save that every run of the tools locks, on every
   platform, and that the test and benchmark programs lock as a run does.
   Byte-range locks bind only the bytes they cover: a byte far past the end
   of any save keeps other runs out without holding up anyone's reads or
   writes of the save itself. Under Wine the Windows build's lock on it is a
   POSIX record lock on the same byte, which the Linux tools meet. Plain C,
   so that C programs can include it too. */
#ifndef CPG_LOCK_BYTE_H
#define CPG_LOCK_BYTE_H

/* 2^62, an unsigned long long in C and C++. */
#define CPG_LOCK_BYTE (1ULL << 62)

#endif
