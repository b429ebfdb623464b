// SPDX-License-Identifier: Apache-2.0
// ioReadQ7460 through libhwGateK and a simulated Q7460 board.
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <vector>

#include "faults_by_operation.h"
#include "hwgatek/sim/q7460_readings.h"
#include "library_fixture.h"

namespace hwgatek::test {
namespace {

using sim::Event;
using sim::Q7460Board;

class Q7460 : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    board = &sim().attach_q7460(kBase);
    board->set_conversion(0, 0);
    open_device();
  }
  Q7460Board* board = nullptr;
};

// The transfers of one read, in order: three control writes, one settle
// pause, the status polls, then the two data bytes, each transfer with its
// positioning and its pause.
TEST_F(Q7460, OneReadIsThisExactSequenceOfTransfers) {
  sim().set_virtual_time(true);
  board->set_data(3, 0x34, 0x82);
  board->set_conversion(1, 0);
  EXPECT_EQ(ioReadQ7460(kBase, 3), 0x234 * 5000 / 4096);
  EXPECT_EQ(log(), (Lines{
                       "seek 0x0301", kPause, "write 0x0301 0x03",  // select
                       "seek 0x0301", kPause, "write 0x0301 0x43",  // start bit
                       "seek 0x0301", kPause, "write 0x0301 0x03",  // pulse ends
                       kPause,                                             // settle
                       "seek 0x0300", kPause, "read 0x0300 = 0x40",  // busy
                       "seek 0x0300", kPause, "read 0x0300 = 0x00",  // idle
                       "seek 0x0301", kPause, "write 0x0301 0x23",  // low select
                       "seek 0x0301", kPause, "read 0x0301 = 0x34",
                       "seek 0x0301", kPause, "write 0x0301 0x13",  // high select
                       "seek 0x0301", kPause, "read 0x0301 = 0x82",
                   }));
  // The clock is read once at the start and once after the busy status.
  EXPECT_EQ(sim().library_clock_reads(), 2u);
  EXPECT_EQ(sim().library_clock_ids(), std::vector<int>{CLOCK_MONOTONIC});
  EXPECT_EQ(printed(), "");
}

TEST_F(Q7460, AnIdleBoardCostsOneStatusReadAndOneClockReading) {
  sim().set_virtual_time(true);
  ioReadQ7460(kBase, 0);
  int status_reads = 0;
  for (const auto& line : log()) status_reads += line.rfind("read 0x0300", 0) == 0;
  EXPECT_EQ(status_reads, 1);
  EXPECT_EQ(sim().library_clock_reads(), 1u);
}

TEST_F(Q7460, ConvertsSignAndMagnitudeToMillivolts) {
  for (const auto& c : sim::kQ7460Readings) {
    board->set_data(9, c.low, c.high);
    EXPECT_EQ(ioReadQ7460(kBase, 9), c.millivolts) << std::hex << int{c.low} << " " << int{c.high};
  }
  EXPECT_EQ(printed(), "");
}

TEST_F(Q7460, OnlyTheChannelsLowFourBitsReachTheBoard) {
  for (int channel = 0; channel < 16; ++channel) board->set_millivolts(channel, 100 * channel);
  const std::pair<jint, int> cases[] = {{0, 0}, {15, 15}, {16, 0}, {17, 1}, {-1, 15}, {INT_MIN, 0}};
  for (const auto& [channel, input] : cases) {
    sim().clear_log();
    EXPECT_EQ(ioReadQ7460(kBase, channel), 100 * input) << channel;
    EXPECT_EQ(board->last_converted_channel(), input) << channel;
    const Lines transfers = log();
    char select[32];
    std::snprintf(select, sizeof select, "write 0x0301 0x%02X", input);
    EXPECT_EQ(transfers.at(2), select);
  }
}

TEST_F(Q7460, OnlyTheBusyBitOfTheStatusCounts) {
  board->set_data(0, 0x10, 0x80);
  board->set_status_bits(0xBF);  // every other bit set: idle
  EXPECT_EQ(ioReadQ7460(kBase, 0), 0x10 * 5000 / 4096);
  board->set_status_bits(0x00);
  board->set_conversion(3, 0);  // 0x40 alone: busy for three polls
  sim().clear_log();
  EXPECT_EQ(ioReadQ7460(kBase, 0), 0x10 * 5000 / 4096);
  int polls = 0;
  for (const auto& line : log()) polls += line.rfind("read 0x0300", 0) == 0;
  EXPECT_EQ(polls, 4);
}

// A board stuck busy, in virtual time: after a quarter second of the
// library's clock, one time-out line with the channel as it was given, -1,
// and nothing more sent to the board.
TEST_F(Q7460, AStuckBoardTimesOutWithOneLineAndNothingAfter) {
  sim().set_virtual_time(true);
  board->set_stuck_busy(true);
  for (const auto& [channel, line] : {std::pair<jint, const char*>{5, "Q7460 read channel:5 addr=0300 TIMEOUT\n"},
                                      {21, "Q7460 read channel:21 addr=0300 TIMEOUT\n"},
                                      {-1, "Q7460 read channel:-1 addr=0300 TIMEOUT\n"}}) {
    sim().clear_log();
    const std::uint64_t start = sim().now_us();
    EXPECT_EQ(ioReadQ7460(kBase, channel), -1);
    EXPECT_EQ(printed(), line);
    EXPECT_GE(sim().now_us() - start, 250'000u);
    EXPECT_LT(sim().now_us() - start, 260'000u);
    const Lines transfers = log();
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.back(), "read 0x0300 = 0x40") << "ends on a busy status read";
    int writes = 0;
    for (const auto& entry : transfers) writes += entry.rfind("write", 0) == 0;
    EXPECT_EQ(writes, 3) << "no data byte is selected after a time-out";
  }
}

// A negative base never reaches the board: its control register cannot be
// positioned, and the first write's message shows it in eight digits.
TEST_F(Q7460, NegativeBaseAddressesEndAtTheFirstWrite) {
  EXPECT_EQ(ioReadQ7460(-16, 0), -1);
  EXPECT_EQ(printed(), "writePort seek error addr=0xFFFFFFF1 byte=00\n");
}

// The limit is a quarter second of real time on the monotonic clock: not
// processor time, which the pauses would stretch to seconds and busy threads
// elsewhere in the process would spend for the read, and not the wall
// clock, which can be set. The clock the library names is asserted, which
// holds however slow or loaded the machine is; the one timed bound is a
// lower one.
TEST_F(Q7460, AStuckBoardWaitsAQuarterSecondOfTheMonotonicClock) {
  board->set_stuck_busy(true);
  sim().set_log_limit(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ioReadQ7460(kBase, 2), -1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(printed(), "Q7460 read channel:2 addr=0300 TIMEOUT\n");
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  EXPECT_GE(sim().library_clock_reads(), 2u);
  EXPECT_EQ(sim().library_clock_ids(), std::vector<int>{CLOCK_MONOTONIC});
}

// A failing transfer ends the read at once with -1 (each phase's rows of the
// table in faults_by_operation.h, one test per row): its own message is the
// only line, and the transfers are those of a clean read up to the failing
// one, nothing after.
std::vector<MatrixRow> failing_transfers() {
  std::vector<MatrixRow> rows;
  for (const MatrixRow& row : kRows)
    if (is_analog_phase(row.step) && condition_row(row.condition).fault) rows.push_back(row);
  return rows;
}

class Q7460FailingTransfer : public Q7460, public testing::WithParamInterface<MatrixRow> {};

TEST_P(Q7460FailingTransfer, EndsTheRead) {
  const MatrixRow& row = GetParam();
  set_up_board(*board);
  sim().clear_log();
  ASSERT_EQ(ioReadQ7460(kBase, kChannel), kReading);
  const std::vector<Event> clean = sim().log_events();

  const auto fault = condition_row(row.condition).fault;
  set_up_board(*board);
  sim().clear_log();
  sim().arm(*fault, nth_call(*fault, row.step));
  EXPECT_EQ(run_step(row.step), row.result);
  EXPECT_EQ(printed(), row.output);
  const std::vector<Event> events = sim().log_events();
  ASSERT_FALSE(events.empty());
  ASSERT_LE(events.size(), clean.size());
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(describe(events[i]), describe(clean[i]));
  const Event& failed = events.back();
  const Event& asked = clean[events.size() - 1];
  EXPECT_EQ(failed.kind, asked.kind) << describe(failed);
  EXPECT_EQ(failed.address, asked.address) << describe(failed);
  if (failed.kind == Event::Kind::Write) {
    EXPECT_EQ(failed.value, asked.value) << describe(failed) << ": the byte offered";
  }
  EXPECT_NE(failed.answer, asked.answer) << describe(failed) << ": the last transfer failed";
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, Q7460FailingTransfer, testing::ValuesIn(failing_transfers()), row_name);

TEST_F(Q7460, WithTheDeviceClosedOneLineAndNoTransfer) {
  ioClose();
  sim().clear_log();
  EXPECT_EQ(ioReadQ7460(kBase, 3), -1);
  EXPECT_EQ(printed(), "writePort seek error addr=0x0301 byte=03\n");
  EXPECT_EQ(log(), Lines{});
}

// The control register is base + 1 in 32-bit arithmetic, with no reduction
// to the port space: 0xFFFF puts it at 0x10000, where no byte moves, and the
// largest address wraps to the most negative one, which cannot be positioned.
TEST_F(Q7460, TheControlRegisterAddressIsNotReducedToThePortSpace) {
  EXPECT_EQ(ioReadQ7460(0xFFFF, 1), -1);
  EXPECT_EQ(printed(), "writePort write error addr=0x10000 byte=01\n");
  EXPECT_EQ(ioReadQ7460(INT_MAX, 1), -1);
  EXPECT_EQ(printed(), "writePort seek error addr=0x80000000 byte=01\n");
}

TEST_F(Q7460, ReadsRelyOnNothingAnEarlierReadLeft) {
  board->set_millivolts(1, 1000);
  board->set_millivolts(2, -2000);
  board->set_stuck_busy(true);
  sim().set_virtual_time(true);
  EXPECT_EQ(ioReadQ7460(kBase, 1), -1);
  board->set_stuck_busy(false);
  EXPECT_EQ(ioReadQ7460(kBase, 2), -2000);
  EXPECT_EQ(ioReadQ7460(kBase, 1), 1000);
  EXPECT_EQ(board->control(), 0x11) << "a completed read leaves the high select";
  printed();
}

}  // namespace
}  // namespace hwgatek::test
