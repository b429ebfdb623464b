// SPDX-License-Identifier: Apache-2.0
// Every open function of the C library a program may reach: the ones named
// "/dev/port" are the simulator's, every other path goes on to the C
// library's function of the same form, its arguments unchanged. The entry
// points only gather their arguments for the one forwarder.
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>

#include "port_files.h"
#include "real.h"

namespace {

using hwgatek::shim::next;

// The open function a caller called.
enum class Form { Open, Open64, OpenAt, OpenAt64, CheckedOpen, CheckedOpen64 };

int forward_open(Form form, int dir, const char* path, int flags, mode_t mode) {
  if (hwgatek::shim::names_port_device(path)) return hwgatek::shim::open_port_device(flags);
  using Checked = int(const char*, int);
  switch (form) {
    case Form::Open: {
      HWGATEK_REAL(open);
      return real(path, flags, mode);
    }
    case Form::Open64: {
      HWGATEK_REAL(open64);
      return real(path, flags, mode);
    }
    case Form::OpenAt: {
      HWGATEK_REAL(openat);
      return real(dir, path, flags, mode);
    }
    case Form::OpenAt64: {
      HWGATEK_REAL(openat64);
      return real(dir, path, flags, mode);
    }
    case Form::CheckedOpen: {
      static auto* const real = next<Checked>("__open_2");
      return real(path, flags);
    }
    case Form::CheckedOpen64: {
      static auto* const real = next<Checked>("__open64_2");
      return real(path, flags);
    }
  }
  return -1;
}

}  // namespace

// The mode that a variadic open carries after its flags (read as the C
// library reads it, whatever the flags).
#define HWGATEK_MODE_AFTER(mode, flags)            \
  va_list mode##_list;                             \
  va_start(mode##_list, flags);                    \
  const mode_t mode = va_arg(mode##_list, mode_t); \
  va_end(mode##_list)

extern "C" {

int open(const char* path, int flags, ...) {
  HWGATEK_MODE_AFTER(mode, flags);
  return forward_open(Form::Open, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  HWGATEK_MODE_AFTER(mode, flags);
  return forward_open(Form::Open64, AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  HWGATEK_MODE_AFTER(mode, flags);
  return forward_open(Form::OpenAt, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  HWGATEK_MODE_AFTER(mode, flags);
  return forward_open(Form::OpenAt64, dir, path, flags, mode);
}

// The checked forms that fortified callers use.
int __open_2(const char* path, int flags) {
  return forward_open(Form::CheckedOpen, AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
  return forward_open(Form::CheckedOpen64, AT_FDCWD, path, flags, 0);
}

}  // extern "C"
