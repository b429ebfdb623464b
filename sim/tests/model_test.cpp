// SPDX-License-Identifier: Apache-2.0
// The kernel port device model, its faults and its log, without the shim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "hwgatek/sim/faults.h"
#include "hwgatek/sim/kernel_port_device.h"
#include "hwgatek/sim/port_space.h"
#include "hwgatek/sim/transfer_log.h"

namespace hwgatek::sim {
namespace {

// A device model over its own port space, fault list and log; file carries the position that
// lseek, read and write share.
class PortDeviceModel : public testing::Test {
 protected:
  PortSpace ports;
  Faults faults;
  TransferLog log;
  PortDevice device{ports, faults, log};
  OpenFile file;
};

// Each answer is logged with the flags it was given and, on failure, the errno name.
TEST_F(PortDeviceModel, OpenNeedsPrivilegeAndADevice) {
  EXPECT_EQ(device.open(O_RDWR | O_CLOEXEC), 0);
  device.set_privileged(false);
  EXPECT_EQ(device.open(O_RDWR), -EPERM);
  device.set_present(false);
  EXPECT_EQ(device.open(O_RDWR), -ENXIO);  // no device outranks no privilege
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"open O_RDWR|O_CLOEXEC", "open O_RDWR -> EPERM",
                                                   "open O_RDWR -> ENXIO"}));
}

TEST_F(PortDeviceModel, LseekAnswersAsTheKernelDoes) {
  struct Case {
    std::int64_t offset;
    std::int64_t answer;
  };
  const Case cases[] = {
      {0, 0},
      {0x300, 0x300},
      {0xFFFF, 0xFFFF},
      {0x10000, 0x10000},         // beyond the port space: accepted
      {INT32_MAX, INT32_MAX},
      {-1, -EOVERFLOW},           // -1 .. -4095 would read as error numbers
      {-4095, -EOVERFLOW},
      {-4096, -4096},             // more negative: becomes the position
      {INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device.lseek(file, c.offset, SEEK_SET), c.answer) << c.offset;
  }
  // Only SEEK_SET is accepted; SEEK_END gives EINVAL.
  EXPECT_EQ(device.lseek(file, 0, SEEK_END), -EINVAL);
}

// 0xFFFF is the last port: one read there moves the position to 0x10000, where reads and writes
// move nothing and are logged as moved 0, the write still showing the byte it was given.
TEST_F(PortDeviceModel, TransfersMoveBytesOnlyInsideThePortSpace) {
  ports.set(0xFFFF, 0x5A);
  std::uint8_t byte = 0;
  ASSERT_EQ(device.lseek(file, 0xFFFF, SEEK_SET), 0xFFFF);
  EXPECT_EQ(device.read(file, &byte, 1), 1);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(file.position, 0x10000);  // a transfer moves the position on
  EXPECT_EQ(device.read(file, &byte, 1), 0);
  EXPECT_EQ(device.write(file, &byte, 1), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"seek 0xFFFF", "read 0xFFFF = 0x5A",
                                                   "read 0x10000 moved 0", "write 0x10000 0x5A moved 0"}));
}

// The kernel checks the position before the device sees a transfer: the
// port device takes no unsigned offsets, so a negative position, or a count
// that would carry the position past the largest one, is refused with
// EINVAL; the position stays put.
TEST_F(PortDeviceModel, TransfersAtPositionsTheKernelRefusesFailWithEinval) {
  struct Case {
    std::int64_t position;
    std::size_t count;
    std::int64_t answer;
  };
  // Read and write are both tried at each position; with a count of 1, INT64_MAX - 1 just reaches
  // INT64_MAX and is allowed, while INT64_MAX would carry past it.
  const Case cases[] = {
      {-4096, 1, -EINVAL},
      {-5000, 1, -EINVAL},
      {INT32_MIN, 1, -EINVAL},
      {INT64_MIN, 1, -EINVAL},
      {-4096, 0, -EINVAL},         // even when nothing is asked for
      {INT64_MAX, 1, -EINVAL},     // the position would run past the largest
      {INT64_MAX - 1, 1, 0},       // it would just reach it: allowed, nothing moves
      {INT64_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t bytes[1] = {0x5A};
    file.position = c.position;
    EXPECT_EQ(device.read(file, bytes, c.count), c.answer) << c.position << " +" << c.count;
    EXPECT_EQ(device.write(file, bytes, c.count), c.answer) << c.position << " +" << c.count;
    // Refused or not, these calls leave the position where it was.
    EXPECT_EQ(file.position, c.position) << c.position << " +" << c.count;
  }
  log.clear();
  std::uint8_t byte = 0x5A;
  file.position = -5000;
  device.read(file, &byte, 1);
  device.write(file, &byte, 1);
  // -5000 is logged with its sign, as -0x1388.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"read -0x1388 -> EINVAL", "write -0x1388 0x5A -> EINVAL"}));
}

// Until written, a port with no board behind it reads 0xFF; after a write it reads back the byte
// written.
TEST_F(PortDeviceModel, UnboardedPortsAreLatchesThatFloatHigh) {
  std::uint8_t byte = 0;
  device.lseek(file, 0x80, SEEK_SET);
  ASSERT_EQ(device.read(file, &byte, 1), 1);
  EXPECT_EQ(byte, 0xFF);
  const std::uint8_t out = 0x00;
  device.lseek(file, 0x80, SEEK_SET);
  ASSERT_EQ(device.write(file, &out, 1), 1);
  device.lseek(file, 0x80, SEEK_SET);
  ASSERT_EQ(device.read(file, &byte, 1), 1);
  EXPECT_EQ(byte, 0x00);
}

// Each fault answers in place of the device on the first call of its kind: SeekNegative with
// -0x10000, SeekElsewhere with 0x301, one past the 0x300 asked for.
TEST_F(PortDeviceModel, EachFaultGivesItsAnswerOnItsOperation) {
  struct Case {
    Fault fault;
    std::int64_t answer;
  };
  const Case cases[] = {
      {Fault::OpenEPERM, -EPERM},       {Fault::OpenENXIO, -ENXIO},
      {Fault::OpenEACCES, -EACCES},     {Fault::SeekError, -EINVAL},
      {Fault::SeekNegative, -0x10000},  {Fault::SeekElsewhere, 0x301},
      {Fault::ReadNone, 0},             {Fault::ReadError, -EIO},
      {Fault::WriteNone, 0},            {Fault::WriteError, -EIO},
  };
  for (const Case& c : cases) {
    faults.arm(c.fault);
    std::uint8_t byte = 0x12;
    std::int64_t got = 0;
    switch (call_of(c.fault)) {
      case Call::Open: got = device.open(O_RDWR); break;
      case Call::Seek: got = device.lseek(file, 0x300, SEEK_SET); break;
      case Call::Read: got = device.read(file, &byte, 1); break;
      case Call::Write: got = device.write(file, &byte, 1); break;
    }
    EXPECT_EQ(got, c.answer) << name_of(c.fault);
    // An empty list afterwards shows a one-time fault is gone once fired, so the next case starts
    // with none armed.
    EXPECT_TRUE(faults.empty()) << name_of(c.fault) << " fires once";
  }
}

// Reads and writes are counted apart: ReadNone at 3 fires on the third read only; WriteError at 2
// with and_after fires on the second write and every later one.
TEST(Faults, FireOnTheNthOperationOfTheirKindAndOptionallyAfter) {
  Faults faults;
  faults.arm(Fault::ReadNone, 3);
  faults.arm(Fault::WriteError, 2, true);
  std::vector<bool> reads, writes;
  for (int i = 0; i < 5; ++i) {
    reads.push_back(faults.on(Call::Read).has_value());
    writes.push_back(faults.on(Call::Write).has_value());
  }
  EXPECT_EQ(reads, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(writes, (std::vector<bool>{false, true, true, true, true}));
  EXPECT_FALSE(faults.on(Call::Seek));
}

// In a list, @n fires on the nth call, a trailing + keeps it firing afterwards, %n fires on every
// nth, and no suffix fires on the first: the seek fault misses the first seek and hits the second
// and third.
TEST(Faults, ListsParseOrArmNothing) {
  Faults faults;
  EXPECT_TRUE(faults.arm_from_list("read-none@3,seek-elsewhere@2+,open-eperm"));
  EXPECT_EQ(faults.on(Call::Open), Fault::OpenEPERM);
  EXPECT_FALSE(faults.on(Call::Seek));
  EXPECT_EQ(faults.on(Call::Seek), Fault::SeekElsewhere);
  EXPECT_EQ(faults.on(Call::Seek), Fault::SeekElsewhere);

  EXPECT_TRUE(faults.arm_from_list("write-none%3"));
  std::vector<bool> writes;
  // %3 fires on the third and sixth writes.
  for (int i = 0; i < 7; ++i) writes.push_back(faults.on(Call::Write).has_value());
  EXPECT_EQ(writes, (std::vector<bool>{false, false, true, false, false, true, false}));

  for (const char* bad : {"read-nothing", "read-none@", "read-none@0", "read-none@x", "open-eperm,bogus",
                          "read-none%0", "read-none%", "read-none@2%3", "read-none+%3"}) {
    Faults fresh;
    EXPECT_FALSE(fresh.arm_from_list(bad)) << bad;
    EXPECT_TRUE(fresh.empty()) << bad;
  }
}

TEST(TransferLog, DescribesEveryEventKind) {
  using K = Event::Kind;
  // Event fields in order are kind, address, answer and value: {K::Seek, 0x301, 0x302} asked for
  // 0x301 and got 0x302.
  const std::pair<Event, const char*> cases[] = {
      {{K::Open, 0, 0, O_RDWR | O_CLOEXEC}, "open O_RDWR|O_CLOEXEC"},
      {{K::Open, 0, -EACCES, O_RDONLY}, "open O_RDONLY -> EACCES"},
      {{K::Close}, "close"},
      {{K::Seek, 0x301, 0x301}, "seek 0x0301"},
      {{K::Seek, 0x301, 0x302}, "seek 0x0301 -> 0x0302"},
      {{K::Seek, -1, -EOVERFLOW}, "seek -0x0001 -> EOVERFLOW"},
      {{K::Pause, 0, 0, 100}, "pause 100us"},
      {{K::Read, 0x300, 1, 0x40}, "read 0x0300 = 0x40"},
      {{K::Read, 0x300, -EIO}, "read 0x0300 -> EIO"},
      {{K::Write, 0x301, 1, 0x45}, "write 0x0301 0x45"},
      {{K::Write, 0x301, 0, 0x45}, "write 0x0301 0x45 moved 0"},
  };
  for (const auto& [event, text] : cases) EXPECT_EQ(describe(event), text);
}

TEST(TransferLog, KeepsAtMostItsLimitAndCountsTheRest) {
  TransferLog log;
  log.set_limit(2);
  // Five records with limit 2: two kept, three counted as dropped.
  for (int i = 0; i < 5; ++i) log.record(Event{Event::Kind::Close});
  EXPECT_EQ(log.events().size(), 2u);
  EXPECT_EQ(log.dropped(), 3u);
}

}  // namespace
}  // namespace hwgatek::sim
