// SPDX-License-Identifier: Apache-2.0
// How the kernel's port device answers a positioning and a one-byte transfer,
// as one table that runs both against the simulator (through its shim) and
// against a real kernel's /dev/port (inside the emulated PC), so that the
// simulator cannot drift from the kernel unnoticed.
//
// The calls are the plain lseek, read and write that libhwGateK makes, so
// each tree checks its own word size: off_t is 32 bits in the i686 build and
// 64 bits in the x86_64 one. Every position here fits 32 bits, and no row's
// answer depends on the width (a 32-bit lseek reaches the kernel's 64-bit
// positioning through _llseek and gets the same answers back).
//
// Writes happen only where no port can change: at the scratch register
// 0x3FF of the first serial port, and where the kernel moves no byte
// (0x10000 and beyond) or refuses the transfer (negative positions). A
// transfer after a refused lseek happens at the position the device had
// before, so every row starts from 0x10000, where nothing moves.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace hwgatek::test {

enum class Transfer { None, Read, Write };

struct PortDeviceCase {
  const char* what;
  std::int32_t position;    // lseek(fd, position, SEEK_SET)
  Transfer transfer;        // then one byte, or nothing
  off_t seek_answer;        // what lseek returns, and errno after it (0: untouched)
  int seek_errno;
  ssize_t moved;            // what read or write returns, and errno after it
  int transfer_errno;
  off_t position_after;     // lseek(fd, 0, SEEK_CUR) at the end of the row
};

// Where each row starts: beyond the port space, so nothing ever moves there.
inline constexpr std::int32_t kParkedPosition = 0x10000;
// The byte each write offers.
inline constexpr unsigned char kWrittenByte = 0xA5;

inline constexpr PortDeviceCase kPortDeviceCases[] = {
    // The port space: a byte moves and the position moves on by one.
    {"first port", 0, Transfer::None, 0, 0, 0, 0, 0},
    {"first port, read", 0, Transfer::Read, 0, 0, 1, 0, 1},
    {"scratch register, write", 0x3FF, Transfer::Write, 0x3FF, 0, 1, 0, 0x400},
    {"scratch register, read", 0x3FF, Transfer::Read, 0x3FF, 0, 1, 0, 0x400},
    {"last port, read", 0xFFFF, Transfer::Read, 0xFFFF, 0, 1, 0, 0x10000},
    // Beyond it: positioned, but no byte moves and the position stays.
    {"0x10000, read", 0x10000, Transfer::Read, 0x10000, 0, 0, 0, 0x10000},
    {"0x10000, write", 0x10000, Transfer::Write, 0x10000, 0, 0, 0, 0x10000},
    {"0x20000", 0x20000, Transfer::None, 0x20000, 0, 0, 0, 0x20000},
    {"0x20000, read", 0x20000, Transfer::Read, 0x20000, 0, 0, 0, 0x20000},
    {"0x20000, write", 0x20000, Transfer::Write, 0x20000, 0, 0, 0, 0x20000},
    // -1 .. -4095 would read as error numbers: refused, the position stays
    // where it was, and a transfer happens there (0x10000: nothing moves).
    {"-1", -1, Transfer::None, -1, EOVERFLOW, 0, 0, kParkedPosition},
    {"-1, read", -1, Transfer::Read, -1, EOVERFLOW, 0, 0, kParkedPosition},
    {"-1, write", -1, Transfer::Write, -1, EOVERFLOW, 0, 0, kParkedPosition},
    {"-4095, read", -4095, Transfer::Read, -1, EOVERFLOW, 0, 0, kParkedPosition},
    {"-4095, write", -4095, Transfer::Write, -1, EOVERFLOW, 0, 0, kParkedPosition},
    // From -4096 down the negative position is taken and answered as itself
    // (errno untouched); a transfer there is refused before the device.
    {"-4096", -4096, Transfer::None, -4096, 0, 0, 0, -4096},
    {"-4096, read", -4096, Transfer::Read, -4096, 0, -1, EINVAL, -4096},
    {"-4096, write", -4096, Transfer::Write, -4096, 0, -1, EINVAL, -4096},
    {"-5000, read", -5000, Transfer::Read, -5000, 0, -1, EINVAL, -5000},
    {"-5000, write", -5000, Transfer::Write, -5000, 0, -1, EINVAL, -5000},
    {"INT_MIN, read", INT_MIN, Transfer::Read, INT_MIN, 0, -1, EINVAL, INT_MIN},
    {"INT_MIN, write", INT_MIN, Transfer::Write, INT_MIN, 0, -1, EINVAL, INT_MIN},
};

// Plays one row on `fd`, an open port device, and checks every answer.
inline void check_port_device_case(int fd, const PortDeviceCase& row) {
  SCOPED_TRACE(row.what);
  ASSERT_EQ(::lseek(fd, kParkedPosition, SEEK_SET), kParkedPosition);

  errno = 0;
  EXPECT_EQ(::lseek(fd, row.position, SEEK_SET), row.seek_answer);
  EXPECT_EQ(errno, row.seek_errno);

  if (row.transfer != Transfer::None) {
    unsigned char byte = kWrittenByte;
    errno = 0;
    const ssize_t moved =
        row.transfer == Transfer::Read ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
    EXPECT_EQ(moved, row.moved);
    EXPECT_EQ(errno, row.transfer_errno);
  }

  errno = 0;
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), row.position_after);
  EXPECT_EQ(errno, 0);
}

}  // namespace hwgatek::test
