// SPDX-License-Identifier: Apache-2.0
// What the Wine test programs share: a table of named groups, and a main
// that runs the one named on the command line (GROUP DLL PROBE_DLL).
#pragma once

#include <span>

#include "groups.h"

namespace hwgatek::wintest {

struct Group {
  const char* name;
  void (*run)(const Paths&);
};

// True under Wine (its ntdll exports wine_get_version).
bool under_wine();

// Runs the group argv[1] on the DLL argv[2] with the probe argv[3]; the
// process's exit status: 0 when every case passed, 1 on a failure, 2 on
// bad arguments. `usage` names the arguments for the usage line.
int run_named_group(std::span<const Group> groups, int argc, char** argv, const char* usage);

}  // namespace hwgatek::wintest
