// SPDX-License-Identifier: Apache-2.0
// The process-wide simulator behind the preload shim (libhwgatek_sim.so):
// a port device with its port space, an optional Q7460 board, faults, a
// transfer log and a clock. The shim serves "/dev/port" from it to every
// caller in the process; tests reach it through this API.
//
// Every member takes the simulator's lock, so tests may configure it while
// other threads go through the shim.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hwgatek/sim/clock.h"
#include "hwgatek/sim/faults.h"
#include "hwgatek/sim/kernel_port_device.h"
#include "hwgatek/sim/port_space.h"
#include "hwgatek/sim/q7460_board.h"
#include "hwgatek/sim/settings.h"
#include "hwgatek/sim/shared_board.h"
#include "hwgatek/sim/transfer_log.h"

namespace hwgatek::sim {

class Simulator {
 public:
  // Held while the simulator is used: this process's mutex and, when the
  // board is shared with other processes, the lock between them.
  class Guard {
   public:
    explicit Guard(const Simulator& sim);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    const Simulator& sim_;
    std::unique_lock<std::recursive_mutex> mutex_;
  };

  static Simulator& instance();

  // True when the shim's open, close, lseek, read, write and pause functions
  // are the ones every library in this process binds to: only then can no
  // transfer reach a real port device. Tests refuse to run otherwise.
  static bool in_place();

  // Back to the defaults: device present, privileged, real time, every
  // latch 0xFF, no board, no faults, empty log.
  void reset();
  // reset(), then the HWGATEK_SIM_* environment variables (settings.h, and
  // the README). The log then keeps no events in memory; HWGATEK_SIM_LOG
  // sends it to a file.
  // Returns false with a reason if one of them cannot be understood.
  bool configure_from_environment(std::string* error = nullptr);
  // The same from a file of NAME=VALUE lines (HWGATEK_SIM_* names), which
  // stand in for the whole environment.
  bool configure_from_file(const char* path, std::string* error = nullptr);

  void set_privileged(bool privileged);
  void set_device_present(bool present);
  void set_virtual_time(bool on);
  void advance_time(std::uint64_t us);
  std::uint64_t now_us() const;

  // Attaches the one board at `base`, replacing any earlier one; the board
  // stays configurable through the returned reference until the next reset.
  Q7460Board& attach_q7460(std::uint16_t base);
  void detach_q7460();

  void set_port(std::uint16_t port, std::uint8_t value);
  std::uint8_t port(std::uint16_t port) const;

  void arm(Fault fault, unsigned nth = 1, bool and_after = false);
  void clear_faults();

  std::vector<std::string> log_lines() const;
  std::vector<Event> log_events() const;
  void clear_log();
  void set_log_limit(std::size_t limit);

  // Open descriptors onto the simulated device.
  int open_descriptors() const;
  // Readings of the clock by libhwGateK, in real and virtual time alike
  // (the shim tells its calls by the caller's address), and the clocks they
  // named: each clock id once, in the order first read.
  std::uint64_t library_clock_reads() const;
  std::vector<int> library_clock_ids() const;

  // Shares the attached board's registers with every other process that
  // names `path` (see shared_board.h); false with a reason.
  bool share_board(const std::string& path, std::string* error = nullptr);

  // Direct access for the shim; hold lock() while using them.
  Guard lock() const;
  PortDevice& device() { return device_; }
  Clock& clock() { return clock_; }

  void note_open(int delta) { open_descriptors_ += delta; }
  void note_clock_read(int clock_id);

  // HWGATEK_SIM_LOG: every logged line is appended there. With a shared
  // board each line begins with the process id, so that the file shows
  // whose transfer each one was.
  struct LogFile {
    int fd = -1;
    std::string prefix;
  };

 private:
  Simulator();
  // reset(), then the settings that `lookup` gives, applied.
  bool configure(const Lookup& lookup, std::string* error);

  mutable std::recursive_mutex mutex_;
  mutable int lock_depth_ = 0;  // guarded by mutex_
  mutable SharedBoard shared_;
  Clock clock_;
  PortSpace ports_;
  Faults faults_;
  TransferLog log_;
  PortDevice device_{ports_, faults_, log_};
  Q7460Board board_{0x300, clock_};
  bool board_attached_ = false;
  LogFile log_file_;
  int open_descriptors_ = 0;
  std::uint64_t clock_reads_ = 0;
  // Fixed room: noting a reading inside a library call allocates nothing.
  std::array<int, 16> clock_ids_{};
  std::size_t clock_id_count_ = 0;
};

}  // namespace hwgatek::sim
