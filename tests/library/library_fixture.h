// SPDX-License-Identifier: Apache-2.0
// Calls libhwGateK's entry points as a JVM would, with the simulator under
// them, and captures what the library prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_points.h"
#include "hwgatek/sim/simulator.h"
#include "stdout_capture.h"

namespace hwgatek::test {

using Lines = std::vector<std::string>;

// The log line of the library's settle pause before each byte moves.
inline constexpr const char* kPause = "pause 100us";

// Each test starts with a fresh simulator, the port device closed, an empty
// log and standard output being captured.
class Library : public testing::Test {
 protected:
  void SetUp() override {
    ioClose();
    sim().reset();
    ASSERT_TRUE(stdout_capture().start());
  }
  void TearDown() override {
    stdout_capture().stop();
    ioClose();
  }

  static sim::Simulator& sim() { return sim::Simulator::instance(); }
  static Lines log() { return sim().log_lines(); }

  // What the library printed since the last call (flushing stdout first).
  static std::string printed() { return stdout_capture().take(); }
  static StdoutCapture& stdout_capture() {
    static StdoutCapture capture;
    return capture;
  }

  // Opens the device and forgets the open in the log.
  static void open_device() {
    ASSERT_EQ(ioOpen(), 0);
    sim().clear_log();
  }
};

}  // namespace hwgatek::test
