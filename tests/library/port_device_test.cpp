// SPDX-License-Identifier: Apache-2.0
// The simulator's port device, reached through the shim by the same plain
// calls libhwGateK makes, gives the kernel's answers: the table is the one
// the emulated PC checks against a real kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "hwgatek/sim/simulator.h"
#include "port_device_cases.h"

namespace hwgatek::test {
namespace {

TEST(SimulatedPortDevice, AnswersEachPositioningAndTransferAsTheKernelDoes) {
  sim::Simulator::instance().reset();
  const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const PortDeviceCase& row : kPortDeviceCases) check_port_device_case(fd, row);
  // The scratch register's write arrived, and nothing was written elsewhere.
  EXPECT_EQ(sim::Simulator::instance().port(0x3FF), kWrittenByte);
  EXPECT_EQ(sim::Simulator::instance().port(0x0000), 0xFF);
  ::close(fd);
  sim::Simulator::instance().reset();
}

}  // namespace
}  // namespace hwgatek::test
