// SPDX-License-Identifier: Apache-2.0
// The preload shim: "/dev/port" served from the simulator through the C
// library's own calls, every other file untouched, and the configuration
// that the environment gives to programs such as the JVM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>

#include "hwgatek/sim/simulator.h"
#include "refused_settings.h"

namespace hwgatek::sim {
namespace {

using Lines = std::vector<std::string>;

// Fixture for the shim tests: the simulator singleton is reset before and after each test, and
// each variable in kVariables is unset afterwards, so a setting made by one test does not carry
// into the next.
class Shim : public testing::Test {
 protected:
  void SetUp() override { sim().reset(); }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
    sim().reset();
  }
  static Simulator& sim() { return Simulator::instance(); }

  // Every variable a test may set; TearDown unsets exactly these, so a test that sets a new
  // HWGATEK_SIM_ variable needs it added here or it leaks into later tests.
  static constexpr const char* kVariables[] = {
      "HWGATEK_SIM_PRIVILEGED", "HWGATEK_SIM_DEVICE",   "HWGATEK_SIM_TIME",
      "HWGATEK_SIM_PORTS",      "HWGATEK_SIM_Q7460",    "HWGATEK_SIM_Q7460_MV",
      "HWGATEK_SIM_Q7460_DATA", "HWGATEK_SIM_Q7460_CONVERSION", "HWGATEK_SIM_FAULTS",
      "HWGATEK_SIM_LOG",        "HWGATEK_SIM_SHARED",   "HWGATEK_SIM_SCENARIO"};
};

TEST_F(Shim, IsInPlace) { EXPECT_TRUE(Simulator::in_place()); }

TEST_F(Shim, ServesThePortDeviceThroughTheCLibrarysCalls) {
  sim().set_port(0x61, 0x20);
  const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The simulator counts one descriptor for this open; the close below brings the count back to
  // zero.
  EXPECT_EQ(sim().open_descriptors(), 1);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);

  unsigned char byte = 0;
  EXPECT_EQ(::lseek(fd, 0x61, SEEK_SET), 0x61);
  EXPECT_EQ(::read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, 0x20);
  byte = 0x21;
  EXPECT_EQ(::lseek(fd, 0x61, SEEK_SET), 0x61);
  EXPECT_EQ(::write(fd, &byte, 1), 1);
  EXPECT_EQ(sim().port(0x61), 0x21);

  // errno is cleared so the check after the seek sees only that seek's error.
  errno = 0;
  EXPECT_EQ(::lseek(fd, -1, SEEK_SET), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  // -5000 is accepted as a position, unlike -1; the read at it then fails with EINVAL instead.
  EXPECT_EQ(::lseek(fd, -5000, SEEK_SET), -5000);
  EXPECT_EQ(::read(fd, &byte, 1), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(sim().open_descriptors(), 0);
  // Every call is logged in order, failed ones with their error name; negative positions print as
  // a minus sign and hex, so -5000 appears as -0x1388.
  EXPECT_EQ(sim().log_lines(), (Lines{"open O_RDWR|O_CLOEXEC", "seek 0x0061", "read 0x0061 = 0x20",
                                      "seek 0x0061", "write 0x0061 0x21",
                                      "seek -0x0001 -> EOVERFLOW", "seek -0x1388",
                                      "read -0x1388 -> EINVAL", "close"}));
}

TEST_F(Shim, RefusesOpensAsTheKernelWould) {
  // Each case pairs a way of refusing with the errno the open must then give; the lambdas capture
  // nothing, so they convert to plain function pointers.
  const std::pair<void (*)(), int> cases[] = {
      {[] { sim().set_privileged(false); }, EPERM},
      {[] { sim().set_device_present(false); }, ENXIO},
      {[] { sim().arm(Fault::OpenEACCES); }, EACCES},
  };
  for (const auto& [refuse, error] : cases) {
    // Reset per case so that only this case's refusal is in force.
    sim().reset();
    refuse();
    errno = 0;
    EXPECT_EQ(::open("/dev/port", O_RDWR), -1);
    EXPECT_EQ(errno, error);
    // A refused open must not leave a descriptor counted.
    EXPECT_EQ(sim().open_descriptors(), 0);
  }
}

TEST_F(Shim, PassesEveryOtherFileThroughUntouched) {
  char path[] = "/tmp/hwgatek-shim-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "abc", 3), 3);
  EXPECT_EQ(::lseek(fd, 1, SEEK_SET), 1);
  char text[2] = {};
  EXPECT_EQ(::read(fd, text, 2), 2);
  EXPECT_EQ(std::string(text, 2), "bc");
  EXPECT_EQ(::close(fd), 0);
  const int again = ::open(path, O_RDONLY);
  EXPECT_GE(again, 0);
  ::close(again);
  ::unlink(path);
  // An empty log shows the shim recorded none of the temporary file's calls.
  EXPECT_EQ(sim().log_lines(), Lines{});
}

// Pauses and clock readings are the simulator's only when libhwGateK makes
// them; this test program's own sleep and clock stay real under virtual time.
TEST_F(Shim, OtherCallersKeepRealPausesAndARealClock) {
  // Virtual time is on, yet this program's own usleep must still take real time and leave the
  // simulator's clock at zero.
  sim().set_virtual_time(true);
  timespec before{}, after{};
  ::clock_gettime(CLOCK_MONOTONIC, &before);
  ::usleep(2000);
  ::clock_gettime(CLOCK_MONOTONIC, &after);
  // Microseconds between the two readings: for example 5 s 999 900 000 ns before and 6 s 2 100 000
  // ns after give 1 000 000 + (2 100 000 - 999 900 000) / 1000 = 2 200.
  const auto elapsed_us = (after.tv_sec - before.tv_sec) * 1000000 + (after.tv_nsec - before.tv_nsec) / 1000;
  EXPECT_GE(elapsed_us, 2000);
  EXPECT_EQ(sim().now_us(), 0u);
  EXPECT_EQ(sim().log_lines(), Lines{});
  EXPECT_EQ(sim().library_clock_reads(), 0u) << "only libhwGateK's readings are counted";
}

TEST_F(Shim, TheEnvironmentConfiguresTheSimulator) {
  setenv("HWGATEK_SIM_TIME", "virtual", 1);
  // Addresses and values may be hex or decimal: 129=255 sets port 0x81 to 0xFF, as checked below.
  setenv("HWGATEK_SIM_PORTS", "0x80=0x12,129=255", 1);
  setenv("HWGATEK_SIM_Q7460", "0x2A0", 1);
  // Values without an index go to channels in order, so channel 1 gets -200, the value read back
  // below.
  setenv("HWGATEK_SIM_Q7460_MV", "100,-200,5=2500", 1);
  setenv("HWGATEK_SIM_Q7460_DATA", "15=0xFF:0x7F", 1);
  setenv("HWGATEK_SIM_Q7460_CONVERSION", "reads:1", 1);
  setenv("HWGATEK_SIM_FAULTS", "read-none@2", 1);
  std::string error;
  ASSERT_TRUE(sim().configure_from_environment(&error)) << error;
  EXPECT_TRUE(sim().clock().is_virtual());
  EXPECT_EQ(sim().port(0x80), 0x12);
  EXPECT_EQ(sim().port(0x81), 0xFF);

  const int fd = ::open("/dev/port", O_RDWR);
  ASSERT_GE(fd, 0);
  // An out of -1 means a read; otherwise the low 8 bits of out are written. The result is the byte
  // moved, or -1 when the call did not move exactly one byte.
  auto transfer = [fd](std::uint16_t port, int out = -1) {
    unsigned char byte = static_cast<unsigned char>(out);
    ::lseek(fd, port, SEEK_SET);
    const auto moved = out < 0 ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
    return moved == 1 ? int{byte} : -1;
  };
  // The start pulse: the channel with the start bit 0x40, then without it.
  auto convert = [&](int channel) {
    transfer(0x2A1, channel | 0x40);
    transfer(0x2A1, channel);
  };
  convert(1);
  // With reads:1 the first status read finds the board busy; the armed fault makes the second read
  // move nothing; the third finds it idle.
  EXPECT_EQ(transfer(0x2A0), 0x40);
  EXPECT_EQ(transfer(0x2A0), -1) << "the second read moves nothing";
  EXPECT_EQ(transfer(0x2A0), 0x00);
  // 0x21 is channel 1 with the low-byte select 0x20; 0x11 below is channel 1 with the high-byte
  // select 0x10.
  transfer(0x2A1, 0x21);
  const int low = transfer(0x2A1);
  transfer(0x2A1, 0x11);
  const int high = transfer(0x2A1);
  const Q7460Board::Data expected = Q7460Board::encode(-200);
  EXPECT_EQ(low, expected.low);
  EXPECT_EQ(high, expected.high);
  ::close(fd);
}

// With no variables set, configuration still succeeds and a board answers at 0x300; its channel 2
// reads as 2500 mV.
TEST_F(Shim, WithoutSettingsABoardSitsAt0x300) {
  ASSERT_TRUE(sim().configure_from_environment());
  const int fd = ::open("/dev/port", O_RDWR);
  ASSERT_GE(fd, 0);
  // Unlike the helper in the previous test, this one ignores the call's result and returns the
  // buffer's byte either way.
  auto transfer = [fd](std::uint16_t port, int out = -1) {
    unsigned char byte = static_cast<unsigned char>(out);
    ::lseek(fd, port, SEEK_SET);
    if (out < 0) ::read(fd, &byte, 1); else ::write(fd, &byte, 1);
    return int{byte};
  };
  transfer(0x301, 0x42);
  transfer(0x301, 0x02);
  EXPECT_EQ(transfer(0x300), 0x40) << "busy for one status read";
  EXPECT_EQ(transfer(0x300), 0x00);
  transfer(0x301, 0x22);
  EXPECT_EQ(transfer(0x301), Q7460Board::encode(2500).low);
  transfer(0x301, 0x12);
  EXPECT_EQ(transfer(0x301), Q7460Board::encode(2500).high);
  ::close(fd);
}

// Each pair must be refused with an error that names the variable and quotes its value; unsetting
// after each pair keeps one bad setting in force at a time.
TEST_F(Shim, UnreadableSettingsAreRefusedByName) {
  for (const auto& [name, value] : kRefusedSettings) {
    setenv(name, value, 1);
    std::string error;
    EXPECT_FALSE(sim().configure_from_environment(&error)) << name;
    EXPECT_EQ(error, std::string(name) + ": cannot understand '" + value + "'");
    unsetenv(name);
  }
}

TEST_F(Shim, TheLogFileReceivesEveryLine) {
  char path[] = "/tmp/hwgatek-log-XXXXXX";
  ::close(::mkstemp(path));
  setenv("HWGATEK_SIM_LOG", path, 1);
  ASSERT_TRUE(sim().configure_from_environment());
  const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC);
  ::lseek(fd, 0x80, SEEK_SET);
  ::close(fd);
  // The log file must hold the same lines the simulator records, one per call.
  std::ifstream file(path);
  Lines lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  EXPECT_EQ(lines, (Lines{"open O_RDWR|O_CLOEXEC", "seek 0x0080", "close"}));
  ::unlink(path);
}

TEST_F(Shim, ASharedBoardKeepsItsRegistersInTheFileAndTagsTheLogWithTheProcess) {
  char board[] = "/tmp/hwgatek-board-XXXXXX";
  char log[] = "/tmp/hwgatek-log-XXXXXX";
  ::close(::mkstemp(board));
  ::close(::mkstemp(log));
  ::truncate(board, 0);
  setenv("HWGATEK_SIM_SHARED", board, 1);
  setenv("HWGATEK_SIM_LOG", log, 1);
  setenv("HWGATEK_SIM_Q7460", "0x280", 1);
  setenv("HWGATEK_SIM_TIME", "virtual", 1);
  std::string error;
  ASSERT_TRUE(sim().configure_from_environment(&error)) << error;
  const int fd = ::open("/dev/port", O_RDWR);
  const unsigned char select = 0x05;
  ::lseek(fd, 0x281, SEEK_SET);
  ::write(fd, &select, 1);
  ::close(fd);

  // Another process attached to the file sees the control register as left.
  SharedBoard other;
  ASSERT_TRUE(other.open(board, 0x280, &error)) << error;
  // A second attachment to the file sees the control byte this process wrote through the port
  // device.
  EXPECT_EQ(other.registers()->control, 0x05);
  std::ifstream file(log);
  Lines lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // With a shared board each log line starts with the process id and a space.
  const std::string pid = std::to_string(::getpid()) + " ";
  EXPECT_EQ(lines, (Lines{pid + "open O_RDWR", pid + "seek 0x0281", pid + "write 0x0281 0x05", pid + "close"}));

  // Refused: no board to share; a conversion timed by each process's own
  // virtual clock; a board at another base address.
  const std::tuple<const char*, const char*, const char*> refusals[] = {
      {"HWGATEK_SIM_Q7460", "none", "there is no board to share"},
      {"HWGATEK_SIM_Q7460_CONVERSION", "us:50", "with virtual time, a shared board's conversion is counted in reads"},
      {"HWGATEK_SIM_Q7460", "0x300", "shared by a board at another base address"}};
  for (const auto& [name, value, why] : refusals) {
    // The current value (empty when unset) is kept and put back, so each refusal is tested against
    // the otherwise valid configuration above.
    const std::string kept = std::getenv(name) ? std::getenv(name) : "";
    setenv(name, value, 1);
    EXPECT_FALSE(sim().configure_from_environment(&error)) << name;
    EXPECT_NE(error.find(why), std::string::npos) << error;
    // rfind at position 0 tests that the error starts with the shared-board variable's name.
    EXPECT_EQ(error.rfind("HWGATEK_SIM_SHARED: ", 0), 0u) << error;
    setenv(name, kept.c_str(), 1);
  }
  ::unlink(board);
  ::unlink(log);
}

// The scenario file stands in for the environment, at each open with no
// descriptor open; while it is missing the last configuration stays.
TEST_F(Shim, AScenarioFileConfiguresEachFirstOpen) {
  char path[] = "/tmp/hwgatek-scenario-XXXXXX";
  ::close(::mkstemp(path));
  setenv("HWGATEK_SIM_SCENARIO", path, 1);
  // The environment gives 0x11, but the scenario file's 0x22 is what the first open reads.
  setenv("HWGATEK_SIM_PORTS", "0x80=0x11", 1);
  const auto scenario = [&](const char* text) { std::ofstream(path) << text; };
  const auto port_0x80 = [](int fd) {
    unsigned char byte = 0;
    ::lseek(fd, 0x80, SEEK_SET);
    return ::read(fd, &byte, 1) == 1 ? int{byte} : -1;
  };

  scenario("HWGATEK_SIM_PORTS=0x80=0x22\n");
  int fd = ::open("/dev/port", O_RDWR);
  EXPECT_EQ(port_0x80(fd), 0x22);
  ::close(fd);

  scenario("HWGATEK_SIM_PORTS=0x80=0x33\n");
  fd = ::open("/dev/port", O_RDWR);
  scenario("HWGATEK_SIM_PORTS=0x80=0x44\nHWGATEK_SIM_FAULTS=read-error+\n");
  // A descriptor is still open, so the rewritten file is not read: the port keeps 0x33 and no
  // fault is armed.
  const int second = ::open("/dev/port", O_RDWR);  // one is open: no new scenario
  EXPECT_EQ(port_0x80(second), 0x33);
  ::close(second);
  ::close(fd);

  // With no descriptor open, this open takes the new scenario, whose armed read fault makes the
  // read fail.
  fd = ::open("/dev/port", O_RDWR);
  EXPECT_EQ(port_0x80(fd), -1);
  ::close(fd);

  ::unlink(path);
  // The file is gone, so the last configuration, fault included, stays in force.
  fd = ::open("/dev/port", O_RDWR);
  EXPECT_EQ(port_0x80(fd), -1);
  ::close(fd);

  // 0x1FF does not fit in a byte, so the file is refused and the error names the variable.
  scenario("HWGATEK_SIM_PORTS=0x80=0x1FF\n");
  std::string error;
  EXPECT_FALSE(sim().configure_from_file(path, &error));
  EXPECT_NE(error.find("HWGATEK_SIM_PORTS"), std::string::npos) << error;
  ::unlink(path);
}

}  // namespace
}  // namespace hwgatek::sim
