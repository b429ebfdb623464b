// SPDX-License-Identifier: Apache-2.0
// The fail-closed check that every test runs before its first transfer: the
// simulator's shim must be what each port-device call of this process binds
// to (or, for a program meant for a real kernel, none of them). Header-only,
// so that a program can check without linking the shim.
#pragma once

#include <dlfcn.h>

#include <cstring>

namespace hwgatek::sim {

// The C library functions through which a transfer could reach the kernel.
inline constexpr const char* kInterposed[] = {
    "open",  "open64",    "openat",          "openat64",     "close", "lseek",
    "lseek64", "read",    "write",           "usleep",       "nanosleep",
    "clock_nanosleep", "clock_gettime"};

// Whether `name` resolves, in the global lookup scope that every library
// binds through, into libhwgatek_sim.
inline bool resolves_into_simulator(const char* name) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  Dl_info where{};
  if (!symbol || !dladdr(symbol, &where) || !where.dli_fname) return false;
  const char* base = std::strrchr(where.dli_fname, '/');
  base = base ? base + 1 : where.dli_fname;
  return std::strncmp(base, "libhwgatek_sim", 14) == 0;
}

// True when every one of them goes to the simulator: no transfer can reach
// a real port device.
inline bool simulator_in_place() {
  for (const char* name : kInterposed)
    if (!resolves_into_simulator(name)) return false;
  return true;
}

// True when any one of them goes to the simulator: what a program meant for
// a real port device checks, since its answers would then not be the
// kernel's.
inline bool simulator_anywhere() {
  for (const char* name : kInterposed)
    if (resolves_into_simulator(name)) return true;
  return false;
}

}  // namespace hwgatek::sim
