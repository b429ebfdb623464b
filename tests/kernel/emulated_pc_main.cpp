// SPDX-License-Identifier: Apache-2.0
// main() of kernel_port_test, which drives a real kernel's port device and so
// reaches real I/O ports: it runs only inside the emulated PC, whose kernel
// command line carries hwgatek.emulated_pc=1 and whose firmware names QEMU
// as the maker, and only with the simulator's shim out of the way (its
// answers would not be the kernel's). Anywhere else it refuses, before a
// single test, with one line on standard error.
#include <gtest/gtest.h>

#include <cstdio>

#include "emulated_pc_guard.h"
#include "failures_on_stderr.h"
#include "hwgatek/sim/guard.h"

int main(int argc, char** argv) {
  const char* refusal = nullptr;
  if (!hwgatek::test::inside_emulated_pc()) {
    refusal = "not inside the emulated PC (run it through emulated-pc/run.sh)";
  } else if (hwgatek::sim::simulator_anywhere()) {
    refusal = "the simulator's shim is in place: its answers are not the kernel's";
  }
  if (refusal) {
    std::fprintf(stderr, "kernel_port_test: refusing to run: %s\n", refusal);
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  hwgatek::test::FailuresOnStandardError::install(testing::UnitTest::GetInstance()->listeners());
  return RUN_ALL_TESTS();
}
