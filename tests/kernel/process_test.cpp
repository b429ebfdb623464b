// SPDX-License-Identifier: Apache-2.0
// The port device's descriptor, which reaches every I/O port of the machine:
// one per process, never passed to programs the process starts, and never
// obtained without the privilege the kernel asks for.
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include "child_probe.h"
#include "kernel_fixture.h"

namespace hwgatek::test {
namespace {

TEST_F(KernelPortDevice, OneDescriptorThatDoesNotReachStartedPrograms) {
  ASSERT_TRUE(port_device_descriptors().empty());
  ASSERT_EQ(ioOpen(), 0);
  ASSERT_EQ(ioOpen(), 0);
  const std::vector<int> open = port_device_descriptors();
  ASSERT_EQ(open.size(), 1u) << "opens do not nest";
  const int device = open.front();

  // Control: a copy without close-on-exec is seen by the probe.
  const int inherited = fcntl(device, F_DUPFD, 100);
  ASSERT_GE(inherited, 0);
  EXPECT_EQ(probe_in_child(inherited), 1) << "the probe must see inherited descriptors";
  close(inherited);

  EXPECT_EQ(probe_in_child(device), 0) << "the port device reached the started program";
  EXPECT_GE(ioReadPort(0x3FF), 0) << "still usable here";

  EXPECT_EQ(ioClose(), 0);
  EXPECT_TRUE(port_device_descriptors().empty());
  EXPECT_EQ(ioReadPort(0x3FF), -2);
  EXPECT_EQ(printed(), "_read seek error addr=0x03FF\n");
}

// A child that gives up root (all groups, then group and user ids of nobody)
// asks the library to open the device: the kernel refuses, and the library
// says -1. The child reports by its exit status: 0 refused, 1 opened, 2 it
// could not give up root.
TEST_F(KernelPortDevice, AProcessWithoutRootCannotOpenIt) {
  ASSERT_EQ(geteuid(), 0u) << "the emulated PC runs tests as root";
  constexpr uid_t kNobody = 65534;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(2);
    _exit(ioOpen() == -1 ? 0 : 1);
  }
  EXPECT_EQ(exit_status_of(child), 0);
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace hwgatek::test
