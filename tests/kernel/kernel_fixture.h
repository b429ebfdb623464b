// SPDX-License-Identifier: Apache-2.0
// Tests of libhwGateK against a real kernel's port device (inside the
// emulated PC only; see emulated_pc_main.cpp). Each test starts and ends with
// the device closed and captures what the library prints on standard output
// (C stdio, never flushed by the library: the capture flushes it).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "entry_points.h"
#include "process_descriptors.h"
#include "stdout_capture.h"

namespace hwgatek::test {

class KernelPortDevice : public testing::Test {
 protected:
  void SetUp() override {
    ioClose();
    ASSERT_TRUE(stdout_capture().start());
  }
  void TearDown() override {
    stdout_capture().stop();
    ioClose();
  }

  // What the library printed since the last call.
  static std::string printed() { return stdout_capture().take(); }
  static StdoutCapture& stdout_capture() {
    static StdoutCapture capture;
    return capture;
  }
};

// This process's descriptors that name the port device, as the kernel
// lists them: independent of what the library says about itself.
inline std::vector<int> port_device_descriptors() {
  std::vector<int> found;
  for (int fd : open_descriptors_of_process()) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == "/dev/port")
      found.push_back(fd);
  }
  return found;
}

}  // namespace hwgatek::test
