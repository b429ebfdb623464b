// SPDX-License-Identifier: Apache-2.0
// The Q7460 analog channel read: the register protocol of the board, carried
// out through the backend's port access operations (port_access.h).
#pragma once

#include <cstdint>

namespace hwgatek {

// The result of a read that gave no reading: the board stayed busy for a
// quarter second, or a transfer failed.
inline constexpr std::int32_t kNoReading = -1;

// Reads one channel of a Q7460 board: select the channel, pulse the start
// bit, wait while the board is busy, then read the low and high data bytes.
// The status register is at `base`, the control register at base + 1; the
// channel is its low 4 bits.
//
// Returns millivolts (-4998 .. 4998), or kNoReading when the board stays busy
// for a quarter second of real time (prints the time-out line) or when any
// transfer fails (the failing transfer's own message is then the only line,
// and nothing else is sent to the board).
std::int32_t read_q7460(std::int32_t base, std::int32_t channel);

}  // namespace hwgatek
