// SPDX-License-Identifier: Apache-2.0
// Bytes through libhwGateK and a real kernel's port device, at ports whose
// answers the emulated PC fixes: the serial port's scratch register, the
// clock chip, a port where nothing is assigned, and addresses the kernel
// takes but moves nothing at, or refuses.
#include <time.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel_fixture.h"

namespace hwgatek::test {
namespace {

constexpr jint kScratchRegister = 0x3FF;  // first serial port: a latch no one reads
constexpr jint kCmosIndex = 0x70;
constexpr jint kCmosData = 0x71;
constexpr jint kUnassigned = 0x300;       // nothing there in the emulated PC

std::string hex_address(jint port) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(port));
  return text;
}

// Both bytes in turn, one through each pair of overloads, the second with its
// sign bit set (a negative Java byte); the register is left as it was found.
TEST_F(KernelPortDevice, TheScratchRegisterKeepsEachByteWritten) {
  ASSERT_EQ(ioOpen(), 0);
  const jint original = ioReadPort(kScratchRegister);
  ASSERT_GE(original, 0);
  EXPECT_EQ(ioWritePort(kScratchRegister, jbyte{0x5A}), 0);
  EXPECT_EQ(ioReadPort(kScratchRegister), 0x5A);
  EXPECT_EQ(ioWritePort(kScratchRegister, static_cast<jbyte>(0xA5), jlong{-1}), 0);
  EXPECT_EQ(ioReadPort(kScratchRegister, jlong{0}), 0xA5);
  EXPECT_EQ(ioWritePort(kScratchRegister, static_cast<jbyte>(original)), 0);
  EXPECT_EQ(printed(), "");
}

// The clock chip's seconds, selected by a write of the index and read at the
// data port, agree with the time the guest's kernel keeps (which it took from
// that chip at boot): proof that the written index and the byte read really
// went through the ports in that order.
TEST_F(KernelPortDevice, TheCmosSecondsFollowTheGuestsClock) {
  ASSERT_EQ(ioOpen(), 0);
  auto cmos = [](jint index) {
    EXPECT_EQ(ioWritePort(kCmosIndex, static_cast<jbyte>(index)), 0);
    return ioReadPort(kCmosData);
  };
  const jint status_b = cmos(0x0B);
  ASSERT_GE(status_b, 0);
  ASSERT_EQ(status_b & 0x04, 0) << "the clock chip counts in binary, not BCD";

  const jint bcd = cmos(0x00);
  const time_t now = time(nullptr);
  ASSERT_GE(bcd, 0);
  ASSERT_LE(bcd & 0x0F, 9) << std::hex << bcd;
  ASSERT_LE(bcd >> 4, 5) << std::hex << bcd;
  const int seconds = (bcd >> 4) * 10 + (bcd & 0x0F);
  const int apart = static_cast<int>((seconds - now % 60 + 60) % 60);
  EXPECT_TRUE(apart <= 2 || apart >= 58) << "chip " << seconds << " s, guest " << now % 60 << " s";
  EXPECT_EQ(printed(), "");
}

TEST_F(KernelPortDevice, AnUnassignedPortReadsAllOnesAndTheLastPortTransfers) {
  ASSERT_EQ(ioOpen(), 0);
  EXPECT_EQ(ioReadPort(kUnassigned), 0xFF);
  const jint last = ioReadPort(0xFFFF);
  EXPECT_GE(last, 0);
  EXPECT_LE(last, 0xFF);
  EXPECT_EQ(printed(), "");
}

// The kernel positions the device there, then moves no byte: -3 and the
// transfer message.
TEST_F(KernelPortDevice, BeyondThePortSpaceNoByteMoves) {
  ASSERT_EQ(ioOpen(), 0);
  for (const jint port : {0x10000, 0x20000, INT_MAX}) {
    SCOPED_TRACE(hex_address(port));
    EXPECT_EQ(ioReadPort(port), -3);
    EXPECT_EQ(printed(), "_read error addr=" + hex_address(port) + "\n");
    EXPECT_EQ(ioWritePort(port, static_cast<jbyte>(0xC3)), -3);
    EXPECT_EQ(printed(), "writePort write error addr=" + hex_address(port) + " byte=C3\n");
  }
}

// -1 .. -4095 the kernel refuses to position at; from -4096 down it answers
// with the negative position itself, which the library must not take for
// success. Either way positioning failed: -2, the positioning message, and
// no transfer.
TEST_F(KernelPortDevice, NegativeAddressesFailPositioning) {
  struct Case {
    jint port;
    const char* address;
  };
  const Case cases[] = {
      {-1, "0xFFFFFFFF"},     // refused
      {-4095, "0xFFFFF001"},  // refused
      {-4096, "0xFFFFF000"},  // answered as a negative position
      {-5000, "0xFFFFEC78"},  // answered as a negative position
      {INT_MIN, "0x80000000"},
  };
  ASSERT_EQ(ioOpen(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ioReadPort(c.port), -2);
    EXPECT_EQ(printed(), std::string("_read seek error addr=") + c.address + "\n");
    EXPECT_EQ(ioWritePort(c.port, static_cast<jbyte>(0xC3)), -2);
    EXPECT_EQ(printed(), std::string("writePort seek error addr=") + c.address + " byte=C3\n");
  }
}

// Nothing answers at 0x300: the status register reads 0xFF, busy for ever.
// The control writes go to 0x301, where nothing is assigned either.
TEST_F(KernelPortDevice, AQ7460ReadWhereNothingAnswersTimesOutAfterAQuarterSecond) {
  ASSERT_EQ(ioOpen(), 0);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(ioReadQ7460(kUnassigned, 3), -1);
  clock_gettime(CLOCK_MONOTONIC, &end);
  const std::int64_t elapsed_ms =
      (end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1'000'000;
  EXPECT_GE(elapsed_ms, 250);
  EXPECT_LT(elapsed_ms, 5000);
  EXPECT_EQ(printed(), "Q7460 read channel:3 addr=0300 TIMEOUT\n");
}

}  // namespace
}  // namespace hwgatek::test
