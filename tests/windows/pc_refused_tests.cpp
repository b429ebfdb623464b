// SPDX-License-Identifier: Apache-2.0
// Refused: the Wine process has no port permission, as a Windows process
// without a port driver. The kernel refuses each IN and OUT (#GP), Wine
// raises a privileged-instruction exception, and the DLL's own catch turns
// it into -3; the process goes on.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>
#include <cstdio>
#include <string>

#include "check.h"
#include "loaded_dll.h"
#include "pc_ports.h"

namespace hwgatek::wintest::pc {

void refused_group(const Paths& paths) {
  StdoutToFile out;
  RuntimeClock clock(paths.probe);
  HwGateK dll(paths.dll);
  if (!dll.loaded() || !clock.ready()) return;

  run_case("every transfer gives -3", [&] {
    const jint reads[] = {kScratch, 0x1003FF, static_cast<jint>(0xFFFF03FFu), kCmosData,
                          kUnassigned, kBoard + 1, 0x80, -1, INT_MIN};
    for (const jint port : reads) {
      const std::string at = "read at " + std::to_string(port);
      CHECK_EQ_AT(dll.ioReadPort(port), -3, at);
      CHECK_EQ_AT(dll.ioReadPort(port, jlong{-1}), -3, at);
    }
    const jint writes[] = {kScratch, 0x1003FF, kCmosIndex, kBoard + 1};
    for (const jint port : writes) {
      const std::string at = "write at " + std::to_string(port);
      CHECK_EQ_AT(dll.ioWritePort(port, jbyte{0x5A}), -3, at);
      CHECK_EQ_AT(dll.ioWritePort(port, jbyte{-1}, INT64_MIN), -3, at);
    }
    CHECK_EQ(dll.ioOpen(), 0);
    CHECK_EQ(dll.ioClose(), 0);
  });

  run_case("a Q7460 read gives -1 at once: no quarter-second wait, no time-out line", [&] {
    const long start = clock.now();
    CHECK_EQ(dll.ioReadQ7460(kBoard, 3), -1);
    std::fprintf(stderr, "  -1 after %ld ms of the runtime's clock\n", clock.now() - start);
    CHECK_EQ(out.text(), "");  // it ends at its first refused instruction
  });

  run_case("the process goes on: the DLL unloads, and nothing was printed", [&] {
    dll.unload();
    CHECK_EQ(out.text(), "");
  });
}

}  // namespace hwgatek::wintest::pc
