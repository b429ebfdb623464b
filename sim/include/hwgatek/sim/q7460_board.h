// SPDX-License-Identifier: Apache-2.0
// A Q7460 analog-input board behind two I/O ports, as its register protocol
// describes it:
//   base      status register, read: bit 0x40 set while a conversion runs
//   base + 1  control register, write: channel number in bits 0-3; a pulse
//             on 0x40 (one byte with it set, the next with it clear) starts
//             a conversion of the selected channel; 0x20 selects the low and
//             0x10 the high data byte for the next read of this register
// A conversion latches the selected channel's input when it starts; the data
// bytes give that latched result (sign in bit 7 of the high byte, set for a
// positive reading; 12-bit magnitude).
//
// What transfers change (the control register and the conversion) is kept
// apart from the inputs, so that several processes can share one board's
// registers (see shared_board.h) while each configures the inputs itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hwgatek::sim {

class Clock;

class Q7460Board {
 public:
  static constexpr int kChannels = 16;

  struct Data {
    std::uint8_t low = 0x00;
    std::uint8_t high = 0x80;  // +0 mV
  };

  // The board's state as transfers leave it. Fixed layout, the same for
  // 32- and 64-bit processes, which may map it from one shared file.
  struct Registers {
    alignas(8) std::uint64_t busy_until_us = 0;
    std::uint32_t busy_reads_left = 0;
    std::uint32_t conversions = 0;
    std::int32_t converted_channel = -1;
    std::uint8_t control = 0;
    Data result{};
  };

  Q7460Board(std::uint16_t base, const Clock& clock);

  std::uint16_t base() const { return base_; }
  bool owns(std::uint32_t port) const { return port == base_ || port == base_ + 1u; }
  std::uint8_t read(std::uint32_t port);
  void write(std::uint32_t port, std::uint8_t value);

  // Inputs. Millivolts are stored as the data bytes whose reading, scaled as
  // count * 5000 / 4096 truncated, comes nearest to them (clamped to +-4998).
  void set_millivolts(int channel, int millivolts);
  void set_data(int channel, std::uint8_t low, std::uint8_t high);
  Data data(int channel) const { return inputs_[channel & 0x0F]; }
  static Data encode(int millivolts);

  // Conversion time: the board shows busy for `reads` status reads after a
  // start, and for `microseconds` of the simulator's clock; 0 and 0 is a
  // board that is never busy. A stuck board is busy for ever.
  void set_conversion(unsigned reads, std::uint64_t microseconds);
  void set_stuck_busy(bool stuck) { stuck_ = stuck; }
  bool timed_conversion() const { return conversion_us_ != 0; }
  // Bits other than busy that the status register shows (0x40 is ignored).
  void set_status_bits(std::uint8_t bits) { status_bits_ = bits & ~kBusy; }

  // Keeps the registers in `shared` (which outlives the board's use of
  // it) instead of in the board; null: back to the board's own.
  void share_registers(Registers* shared) { shared_ = shared; }

  // Observation for tests.
  unsigned conversions_started() const { return registers().conversions; }
  int last_converted_channel() const { return registers().converted_channel; }
  std::uint8_t control() const { return registers().control; }

 private:
  static constexpr std::uint8_t kBusy = 0x40;
  bool busy();
  Registers& registers() { return shared_ ? *shared_ : own_; }
  const Registers& registers() const { return shared_ ? *shared_ : own_; }

  std::uint16_t base_;
  const Clock* clock_;
  std::array<Data, kChannels> inputs_{};
  unsigned conversion_reads_ = 1;
  std::uint64_t conversion_us_ = 0;
  bool stuck_ = false;
  std::uint8_t status_bits_ = 0;

  Registers own_{};
  Registers* shared_ = nullptr;
};

static_assert(sizeof(Q7460Board::Registers) == 24 && offsetof(Q7460Board::Registers, control) == 20,
              "one layout for 32- and 64-bit processes");

}  // namespace hwgatek::sim
