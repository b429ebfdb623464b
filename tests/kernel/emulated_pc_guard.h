// SPDX-License-Identifier: Apache-2.0
// Whether this process runs inside the emulated PC (emulated-pc/run.sh):
// its kernel command line carries hwgatek.emulated_pc=1 and its firmware
// names QEMU as the maker. Programs that reach real I/O ports run only there.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace hwgatek::test {

inline std::string contents_of(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline bool kernel_command_line_has(const std::string& wanted) {
  std::istringstream words(contents_of("/proc/cmdline"));
  for (std::string word; words >> word;)
    if (word == wanted) return true;
  return false;
}

inline bool machine_made_by_qemu() {
  std::string vendor = contents_of("/sys/class/dmi/id/sys_vendor");
  while (!vendor.empty() && (vendor.back() == '\n' || vendor.back() == ' ')) vendor.pop_back();
  return vendor == "QEMU";
}

inline bool inside_emulated_pc() {
  return kernel_command_line_has("hwgatek.emulated_pc=1") && machine_made_by_qemu();
}

}  // namespace hwgatek::test
