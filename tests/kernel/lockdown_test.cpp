// SPDX-License-Identifier: Apache-2.0
// libhwGateK under a kernel in lockdown, which refuses the port device to
// every process, root included: ioOpen answers -1 and prints nothing, and
// the device stays closed, so a transfer is refused without touching it.
// Runs where securityfs shows a lockdown mode in force (the boot with
// lockdown=integrity mounts it); elsewhere it is skipped.
#include <fstream>
#include <sstream>
#include <string>

#include "kernel_fixture.h"

namespace hwgatek::test {
namespace {

// The bracketed word of "none [integrity] confidentiality"; empty if unknown.
std::string lockdown_mode() {
  std::ifstream file("/sys/kernel/security/lockdown");
  std::stringstream text;
  text << file.rdbuf();
  const std::string line = text.str();
  const auto open = line.find('[');
  const auto close = line.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

TEST_F(KernelPortDevice, UnderLockdownIoOpenGivesMinusOneAndTheDeviceStaysClosed) {
  const std::string mode = lockdown_mode();
  if (mode.empty() || mode == "none") GTEST_SKIP() << "the kernel is not in lockdown";
  ASSERT_EQ(::geteuid(), 0u) << "lockdown must refuse root too";

  EXPECT_EQ(ioOpen(), -1);
  EXPECT_EQ(ioOpen(), -1) << "a failed open counts as closed, and the next one tries again";
  EXPECT_EQ(port_device_descriptors(), std::vector<int>{});
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(ioReadPort(0x3FF), -2);
  EXPECT_EQ(printed(), "_read seek error addr=0x03FF\n");
}

}  // namespace
}  // namespace hwgatek::test
