// SPDX-License-Identifier: Apache-2.0
// The kernel's own port device answers the table that the simulator is held
// to (tests/support/port_device_cases.h), through the plain calls libhwGateK makes.
#include <fcntl.h>
#include <unistd.h>

#include "kernel_fixture.h"
#include "port_device_cases.h"

namespace hwgatek::test {
namespace {

TEST(KernelPortDeviceAnswers, EachPositioningAndTransferAsTheSimulatorModelsThem) {
  const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  unsigned char original = 0;
  ASSERT_EQ(::pread(fd, &original, 1, 0x3FF), 1);

  for (const PortDeviceCase& row : kPortDeviceCases) check_port_device_case(fd, row);

  // The scratch register holds the table's byte; then it gets its own back.
  unsigned char byte = 0;
  EXPECT_EQ(::pread(fd, &byte, 1, 0x3FF), 1);
  EXPECT_EQ(byte, kWrittenByte);
  EXPECT_EQ(::pwrite(fd, &original, 1, 0x3FF), 1);
  ::close(fd);
}

}  // namespace
}  // namespace hwgatek::test
