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
#include <cstring>
#include <sstream>
#include <string>

#include "check.h"
#include "pc_ports.h"

namespace {

bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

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

struct Group {
  const char* name;
  void (*run)(const hwgatek::wintest::Paths&);
};

constexpr Group kGroups[] = {
    {"granted", hwgatek::wintest::pc::granted_group},
    {"refused", hwgatek::wintest::pc::refused_group},
};

}  // namespace

int main(int argc, char** argv) {
  if (!under_wine() || !inside_emulated_pc()) {
    std::fprintf(stderr, "refusing to run: this program reaches real I/O ports and runs only "
                         "under Wine inside the emulated PC\n");
    return 2;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s granted|refused DLL PROBE_DLL\n", argv[0]);
    return 2;
  }
  for (const Group& group : kGroups) {
    if (std::strcmp(group.name, argv[1]) != 0) continue;
    group.run({argv[2], argv[3]});
    const int failures = hwgatek::wintest::failure_count();
    std::fprintf(stderr, "%s: %d failure(s)\n", group.name, failures);
    return failures == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "no group %s\n", argv[1]);
  return 2;
}
