// main() of kernel_port_test, which drives a real kernel's port device and so
// reaches real I/O ports: it runs only inside the emulated PC, whose kernel
// command line carries hwgatek.emulated_pc=1 and whose firmware names QEMU
// as the maker, and only with the simulator's shim out of the way (its
// answers would not be the kernel's). Anywhere else it refuses, before a
// single test, with one line on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "failures_on_stderr.h"
#include "hwgatek/sim/guard.h"

namespace {

std::string contents_of(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool kernel_command_line_has(const std::string& wanted) {
  std::istringstream words(contents_of("/proc/cmdline"));
  for (std::string word; words >> word;)
    if (word == wanted) return true;
  return false;
}

bool machine_made_by_qemu() {
  std::string vendor = contents_of("/sys/class/dmi/id/sys_vendor");
  while (!vendor.empty() && (vendor.back() == '\n' || vendor.back() == ' ')) vendor.pop_back();
  return vendor == "QEMU";
}

}  // namespace

int main(int argc, char** argv) {
  const char* refusal = nullptr;
  if (!kernel_command_line_has("hwgatek.emulated_pc=1") || !machine_made_by_qemu()) {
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
