// SPDX-License-Identifier: Apache-2.0
// The Q7460 register protocol: a conversion started by a pulse on the control
// register, a busy wait on the status register limited to a quarter second of
// real time, and the two data bytes turned into millivolts.
#include "q7460.h"

#include "port_access.h"

namespace hwgatek {
namespace {

// Status register at the base address, control register at base + 1. The
// tool's diagnosis of a -1 (java/tool/Tavex/srv/ToolBoard.java) and the
// simulator's board (sim/src/q7460_board.cpp) use the same bits and limit:
// change them together.
constexpr int kBusyBit = 0x40;     // status: a conversion is running
constexpr int kStartBit = 0x40;    // control: a pulse starts a conversion
constexpr int kLowSelect = 0x20;   // control: next control read is the low byte
constexpr int kHighSelect = 0x10;  // control: next control read is the high byte

// The control register is base + 1 in 32-bit arithmetic: 0xFFFF gives
// 0x10000 and 0x7FFFFFFF wraps to the most negative address, as the board's
// address decoding would (no undefined signed overflow).
std::int32_t control_register(std::int32_t base) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + 1u);
}

// Sign-and-magnitude result: 12 magnitude bits, bit 7 of the high byte set
// for a positive reading; bits 4-6 of the high byte are ignored. Scaled so
// that a count of 4096 would be 5000 mV; the division truncates toward zero.
std::int32_t millivolts(int low, int high) {
  const std::int32_t magnitude = low + (high & 0x0F) * 256;
  const std::int32_t count = (high & 0x80) ? magnitude : -magnitude;
  return count * 5000 / 4096;
}

}  // namespace

std::int32_t read_q7460(std::int32_t base, std::int32_t channel) {
  const auto number = static_cast<std::int8_t>(channel & 0x0F);
  const std::int32_t control = control_register(base);

  if (_write(number, control) < 0) return kNoReading;
  if (_write(static_cast<std::int8_t>(number | kStartBit), control) < 0) return kNoReading;
  if (_write(number, control) < 0) return kNoReading;
  _delay();

  // The clock is read once as the wait starts, then only after a busy
  // status: an idle board costs one status read and one clock reading.
  // Unsigned differences survive the clock wrapping.
  const auto limit = static_cast<std::uint32_t>(clock_ticks_per_second / 4);
  const auto start = static_cast<std::uint32_t>(_clock());
  for (;;) {
    const int status = _read(base);
    if (status < 0) return kNoReading;
    if ((status & kBusyBit) == 0) break;
    if (static_cast<std::uint32_t>(_clock()) - start >= limit) {
      printf("Q7460 read channel:%d addr=%04X TIMEOUT\n", static_cast<int>(channel),
             static_cast<unsigned>(base));
      return kNoReading;
    }
  }

  if (_write(static_cast<std::int8_t>(number | kLowSelect), control) < 0) return kNoReading;
  const int low = _read(control);
  if (low < 0) return kNoReading;
  if (_write(static_cast<std::int8_t>(number | kHighSelect), control) < 0) return kNoReading;
  const int high = _read(control);
  if (high < 0) return kNoReading;
  return millivolts(low, high);
}

}  // namespace hwgatek
