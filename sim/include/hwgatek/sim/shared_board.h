// SPDX-License-Identifier: Apache-2.0
// One Q7460 board's registers shared by every process that names the same
// file (HWGATEK_SIM_SHARED): the file holds a short header and the
// registers, and each process maps it. A lock on the file (an open file
// description lock, which the kernel drops when a process dies) keeps each
// transfer whole; between transfers the processes interleave as programs on
// one real board do, so that one program's conversation can upset another's.
//
// Each process configures the inputs and the conversion time itself, from
// its own environment: give every process the same settings.
#pragma once

#include <cstdint>
#include <string>

#include "hwgatek/sim/q7460_board.h"

namespace hwgatek::sim {

class SharedBoard {
 public:
  SharedBoard() = default;
  SharedBoard(const SharedBoard&) = delete;
  SharedBoard& operator=(const SharedBoard&) = delete;
  ~SharedBoard() { close(); }

  // Opens the file, creating and initialising it if it is new or empty, and
  // maps it. A file made for a board at another base address, or that is no
  // shared board file at all, is refused. False with a reason.
  bool open(const std::string& path, std::uint16_t base, std::string* error);
  void close();
  bool is_open() const { return fd_ != -1; }

  Q7460Board::Registers* registers() { return registers_; }

  // Around each transfer; the lock does not nest.
  void lock();
  void unlock();

 private:
  bool set_lock(short type);

  int fd_ = -1;
  void* mapping_ = nullptr;
  Q7460Board::Registers* registers_ = nullptr;
};

}  // namespace hwgatek::sim
