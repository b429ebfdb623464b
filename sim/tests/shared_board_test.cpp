// SPDX-License-Identifier: Apache-2.0
// A board shared between processes: two attachments to one file stand for
// two processes, each with its own port space and inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "hwgatek/sim/clock.h"
#include "hwgatek/sim/port_space.h"
#include "hwgatek/sim/q7460_board.h"
#include "hwgatek/sim/shared_board.h"

namespace hwgatek::sim {
namespace {

constexpr std::uint16_t kBase = 0x280;
constexpr std::uint16_t kControl = kBase + 1;

// One process's view: its own board object and port space on the shared file.
struct Process {
  explicit Process(const std::string& path) {
    std::string error;
    EXPECT_TRUE(shared.open(path, kBase, &error)) << error;
    board.share_registers(shared.registers());
    board.set_millivolts(3, -941);
    board.set_millivolts(15, -4705);
    ports.attach(board);
  }
  void start(int channel) {
    ports.out(kControl, static_cast<std::uint8_t>(channel));
    ports.out(kControl, static_cast<std::uint8_t>(channel | 0x40));
    ports.out(kControl, static_cast<std::uint8_t>(channel));
  }
  std::uint8_t data(int channel, int select) {
    ports.out(kControl, static_cast<std::uint8_t>(channel | select));
    return ports.in(kControl);
  }
  // The reading as the library makes it of the two data bytes.
  int finish(int channel) {
    while (ports.in(kBase) & 0x40) {
    }
    const int low = data(channel, 0x20);
    const int high = data(channel, 0x10);
    const int magnitude = low + 256 * (high & 0x0F);
    return (high & 0x80 ? magnitude : -magnitude) * 5000 / 4096;
  }

  Clock clock;
  SharedBoard shared;
  Q7460Board board{kBase, clock};
  PortSpace ports;
};

class Shared : public testing::Test {
 protected:
  void SetUp() override {
    path = testing::TempDir() + "hwgatek-shared-board-" + std::to_string(::getpid());
    std::remove(path.c_str());
  }
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

TEST_F(Shared, ConversationsThatInterleaveReadEachOthersChannels) {
  Process a(path), b(path);
  a.start(3);
  EXPECT_EQ(a.finish(3), -941);  // alone: right

  // B starts its conversion while A's is under way: A gets B's result.
  a.start(3);
  b.start(15);
  EXPECT_EQ(a.finish(3), -4705);
  EXPECT_EQ(b.finish(15), -4705);

  // B's conversion lands between A's two data reads: a mixture.
  a.start(3);
  while (a.ports.in(kBase) & 0x40) {
  }
  const int low = a.data(3, 0x20);
  b.start(15);
  EXPECT_EQ(b.finish(15), -4705);
  const int high = a.data(3, 0x10);
  EXPECT_EQ(-(low + 256 * (high & 0x0F)) * 5000 / 4096, -4691);
  EXPECT_EQ(a.board.conversions_started(), 5u);  // one count for the board
  EXPECT_EQ(b.board.conversions_started(), 5u);
}

TEST_F(Shared, TheFileKeepsTheRegistersForTheNextProcess) {
  {
    Process a(path);
    a.start(3);
  }
  Process b(path);
  EXPECT_EQ(b.board.last_converted_channel(), 3);
  EXPECT_EQ(b.board.control(), 0x03);
  EXPECT_EQ(b.finish(3), -941);
}

TEST_F(Shared, RefusesAFileThatIsNoBoardOrAnotherBoards) {
  { Process a(path); }
  SharedBoard other;
  std::string error;
  EXPECT_FALSE(other.open(path, 0x300, &error));
  EXPECT_EQ(error, path + ": shared by a board at another base address");
  EXPECT_FALSE(other.is_open());

  std::ofstream(path, std::ios::trunc) << "not a board\n";
  EXPECT_FALSE(other.open(path, kBase, &error));
  EXPECT_EQ(error, path + ": not a shared Q7460 board file");

  EXPECT_FALSE(other.open(testing::TempDir() + "no-such-folder/board", kBase, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST_F(Shared, TheLockKeepsOneTransferAtATime) {
  Process a(path), b(path);
  std::atomic<bool> a_done{false}, b_saw_a_done{false};
  a.shared.lock();
  std::thread other([&] {
    b.shared.lock();  // waits until A unlocks
    b_saw_a_done = a_done.load();
    b.shared.unlock();
  });
  // A keeps the lock through a whole conversation of its own.
  a.start(3);
  const int reading = a.finish(3);
  a_done = true;
  a.shared.unlock();
  other.join();
  EXPECT_EQ(reading, -941);
  EXPECT_TRUE(b_saw_a_done);
}

}  // namespace
}  // namespace hwgatek::sim
