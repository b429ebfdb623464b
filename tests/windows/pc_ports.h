// SPDX-License-Identifier: Apache-2.0
// hwGateK.dll against the emulated PC's own devices (QEMU's), under Wine:
// the program hwgatek_pc_ports runs one group per process.
//   granted  Wine was started with the ports below granted (ioperm): each
//            IN and OUT of the DLL reaches a device.
//   refused  no grant: the kernel refuses each instruction.
// Writes go only to registers that drive nothing: the serial port's scratch
// register, the CMOS index, and 0x301, which nothing decodes in the PC.
#pragma once

#include <windows.h>

#include <string>

#include "groups.h"

namespace hwgatek::wintest::pc {

inline constexpr int kScratch = 0x3FF;    // 16550 scratch register: keeps a byte
inline constexpr int kCmosIndex = 0x70;   // selects the CMOS register that 0x71 reads
inline constexpr int kCmosData = 0x71;
inline constexpr int kUnassigned = 0x300;  // nothing answers: reads 0xFF
inline constexpr int kBoard = 0x300;       // a Q7460 read there writes to 0x301 and polls 0x300

// The DLL's runtime's own clock (real milliseconds), through the runtime
// probe, which is built from the same runtime.
class RuntimeClock {
 public:
  explicit RuntimeClock(const std::string& probe_path);
  ~RuntimeClock();
  RuntimeClock(const RuntimeClock&) = delete;
  RuntimeClock& operator=(const RuntimeClock&) = delete;
  bool ready() const { return clock_ != nullptr; }
  long now() const { return clock_(); }

 private:
  HMODULE module_;
  long (*clock_)() = nullptr;
};

void granted_group(const Paths&);
void refused_group(const Paths&);

}  // namespace hwgatek::wintest::pc
