// SPDX-License-Identifier: Apache-2.0
// The simulator's settings as the environment (or a scenario file) gives
// them: the HWGATEK_SIM_* variables read and checked here, applied by the
// simulator (Simulator::configure_from_environment).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hwgatek/sim/faults.h"
#include "hwgatek/sim/q7460_board.h"

namespace hwgatek::sim {

struct Settings {
  // HWGATEK_SIM_PRIVILEGED, _DEVICE ("0" or "1"), _TIME ("real" or
  // "virtual"); none: left as reset() leaves them.
  std::optional<bool> privileged;
  std::optional<bool> device_present;
  std::optional<bool> virtual_time;
  // HWGATEK_SIM_PORTS "PORT=BYTE,...": latches, in the order given.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> ports;

  // HWGATEK_SIM_Q7460: the board's base address, or "none" (no board).
  bool board = true;
  std::uint16_t board_base = 0x300;
  // Each channel's input: a spread over the whole range, unless
  // HWGATEK_SIM_Q7460_MV names values ("CH=MV,..." or values in channel
  // order).
  std::array<int, Q7460Board::kChannels> millivolts = {
      0, 1250, 2500, 3750, 4998, -1250, -2500, -3750, -4998, 100, -100, 1, -1, 312, -312, 2048};
  // HWGATEK_SIM_Q7460_DATA "CH=LOW:HIGH,...": raw data bytes, set after
  // the millivolts.
  struct Data {
    int channel;
    std::uint8_t low, high;
  };
  std::vector<Data> data;
  // HWGATEK_SIM_Q7460_CONVERSION: "stuck", "reads:N" or "us:N"; Board: as
  // the board starts.
  enum class Conversion { Board, Stuck, Reads, Microseconds };
  Conversion conversion = Conversion::Board;
  std::uint64_t conversion_amount = 0;

  // HWGATEK_SIM_FAULTS (see Faults::arm_from_list).
  Faults faults;
  // HWGATEK_SIM_SHARED, HWGATEK_SIM_LOG: paths; empty: none.
  std::string shared;
  std::string log;
};

// A variable's value, or null when it is unset or empty.
using Lookup = std::function<const char*(const char* name)>;

// Reads every HWGATEK_SIM_* variable through `lookup`. False, with
// "NAME: cannot understand 'VALUE'" in `error`, for the first one that does
// not parse or is out of range. The board's own variables are read only
// when there is a board.
bool read_settings(const Lookup& lookup, Settings& settings, std::string* error = nullptr);

// The message of a value that cannot be understood.
std::string not_understood(const char* name, const char* value);

}  // namespace hwgatek::sim
