// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
/* The least a tool run can cost: the same system calls on the same file and
   nothing else. Ignores SIGXFSZ, asks whether its output is a terminal,
   prints a banner of two lines, reads a base name from standard input,
   looks at NAME.CPG, opens it without waiting, looks at what it opened and
   then puts it back in blocking mode, asks what file system holds it, takes
   both locks in the tools' order, checks that the name still leads to the
   file opened, asks its size, reads it whole from offset 0, writes it back
   over offset 0, flushes it to the device and prints a message. */
#define _GNU_SOURCE /* F_OFD_SETLK */
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "lock_byte.h"

enum { image_size = 117713 };

static char name[512 + sizeof ".CPG"];
static unsigned char image[image_size];

int main(void) {
  static const char banner[] = "floor\n";
  static const char message[] = "done\n";
  if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return 1;
  /* The tools ask, to choose their texts' encoding. */
  (void)isatty(STDOUT_FILENO);
  if (write(STDOUT_FILENO, banner, sizeof banner - 1) < 0 ||
      write(STDOUT_FILENO, banner, sizeof banner - 1) < 0) {
    return 1;
  }
  const ssize_t got = read(STDIN_FILENO, name, 512);
  if (got <= 0) return 1;
  const size_t length = strcspn(name, " \t\r\n");
  memcpy(name + length, ".CPG", sizeof ".CPG");
  struct stat named, opened;
  if (stat(name, &named) != 0) return 1;
  const int f = open(name, O_RDWR | O_NONBLOCK);
  if (f == -1 || fstat(f, &opened) != 0) return 1;
  const int flags = fcntl(f, F_GETFL);
  if (flags == -1 || fcntl(f, F_SETFL, flags & ~O_NONBLOCK) != 0) return 1;
  struct statfs holder;
  if (fstatfs(f, &holder) != 0) return 1;
  if (flock(f, LOCK_EX | LOCK_NB) != 0) return 1;
  struct flock byte = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  byte.l_start = (off_t)CPG_LOCK_BYTE;
  byte.l_len = 1;
  if (fcntl(f, F_OFD_SETLK, &byte) != 0) return 1;
  if (stat(name, &named) != 0 || fstat(f, &opened) != 0 ||
      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino ||
      fstat(f, &opened) != 0 || opened.st_size != image_size) {
    return 1;
  }
  if (lseek(f, 0, SEEK_SET) != 0) return 1;
  if (read(f, image, image_size) != image_size) return 1;
  if (lseek(f, 0, SEEK_SET) != 0) return 1;
  if (write(f, image, image_size) != image_size) return 1;
  if (fdatasync(f) != 0) return 1;
  if (close(f) != 0) return 1;
  return write(STDOUT_FILENO, message, sizeof message - 1) < 0;
}
