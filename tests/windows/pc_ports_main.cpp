// SPDX-License-Identifier: Apache-2.0
// hwgatek_pc_ports GROUP DLL PROBE_DLL: hwGateK.dll on real I/O ports (see
// pc_ports.h). Exits 0 when every case of the group passed.
//
// A granted run reaches real devices, so the program runs only under Wine
// inside the emulated PC: the kernel command line (read through drive Z:,
// Wine's view of the Unix root) carries hwgatek.emulated_pc=1 and the
// firmware names QEMU as the maker. Anywhere else it refuses before any
// port instruction.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "group_runner.h"
#include "pc_ports.h"

namespace {

std::string contents_of(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char chunk[1024];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

bool inside_emulated_pc() {
  std::istringstream words(contents_of("Z:\\proc\\cmdline"));
  bool marked = false;
  for (std::string word; words >> word;) marked = marked || word == "hwgatek.emulated_pc=1";
  std::string vendor = contents_of("Z:\\sys\\class\\dmi\\id\\sys_vendor");
  while (!vendor.empty() && (vendor.back() == '\n' || vendor.back() == ' ')) vendor.pop_back();
  return marked && vendor == "QEMU";
}

using hwgatek::wintest::Group;

constexpr Group kGroups[] = {
    {"granted", hwgatek::wintest::pc::granted_group},
    {"refused", hwgatek::wintest::pc::refused_group},
};

}  // namespace

int main(int argc, char** argv) {
  if (!hwgatek::wintest::under_wine() || !inside_emulated_pc()) {
    std::fprintf(stderr, "refusing to run: this program reaches real I/O ports and runs only "
                         "under Wine inside the emulated PC\n");
    return 2;
  }
  return hwgatek::wintest::run_named_group(kGroups, argc, argv, "granted|refused");
}
