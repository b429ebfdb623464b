// SPDX-License-Identifier: Apache-2.0
#include "group_runner.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "check.h"

namespace hwgatek::wintest {

bool under_wine() {
  // Looks the export up in the already loaded ntdll; a missing module and a missing export both
  // read as not under Wine.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int run_named_group(std::span<const Group> groups, int argc, char** argv, const char* usage) {
  // Exactly three arguments after the program name (group, DLL, probe DLL); anything else is bad
  // usage with status 2.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s %s DLL PROBE_DLL\n", argv[0], usage);
    return 2;
  }
  for (const Group& group : groups) {
    if (std::strcmp(group.name, argv[1]) != 0) continue;
    // Only the first group with a matching name runs; the process-wide failure count then becomes
    // the status, 0 or 1.
    group.run({argv[2], argv[3]});
    const int failures = failure_count();
    std::fprintf(stderr, "%s: %d failure(s)\n", group.name, failures);
    return failures == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "no group %s\n", argv[1]);
  return 2;
}

}  // namespace hwgatek::wintest
