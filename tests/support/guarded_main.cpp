// SPDX-License-Identifier: Apache-2.0
// main() of every test program that goes through the simulator's shim (the
// library's tests, the shim's): it refuses to run a single test unless the
// shim is in place, so that no test can reach a real port device. Failures
// go to standard error, where a capture of standard output cannot take them.
#include <gtest/gtest.h>

#include <cstdio>

#include "failures_on_stderr.h"
#include "hwgatek/sim/guard.h"

int main(int argc, char** argv) {
  if (!hwgatek::sim::simulator_in_place()) {
    std::fprintf(stderr,
                 "simulator not in place: refusing to run (preload libhwgatek_sim.so)\n");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  hwgatek::test::FailuresOnStandardError::install(testing::UnitTest::GetInstance()->listeners());
  return RUN_ALL_TESTS();
}
