// SPDX-License-Identifier: Apache-2.0
// The Wine test host: host.exe GROUP DLL PROBE_DLL. Exits 0 when every case
// of the group passed.
//
// Fails closed: it runs only under Wine, where a process never gets I/O
// permission, so every port instruction the DLL executes traps into the
// host's emulator (or, with the emulator off, is refused) and no real port
// is ever reached.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "group_runner.h"

namespace {

using hwgatek::wintest::Group;

constexpr Group kGroups[] = {
    {"exports", hwgatek::wintest::exports_group}, {"ports", hwgatek::wintest::ports_group},
    {"q7460", hwgatek::wintest::q7460_group},     {"timeout", hwgatek::wintest::timeout_group},
    {"refused", hwgatek::wintest::refused_group}, {"runtime", hwgatek::wintest::runtime_group},
};

}  // namespace

int main(int argc, char** argv) {
  if (!hwgatek::wintest::under_wine()) {
    std::fprintf(stderr, "refusing to run: this host needs Wine, where no real I/O port is reachable\n");
    return 2;
  }
  return hwgatek::wintest::run_named_group(kGroups, argc, argv, "GROUP");
}
