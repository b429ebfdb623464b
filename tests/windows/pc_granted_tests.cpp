// SPDX-License-Identifier: Apache-2.0
// Granted: the Wine process may execute port instructions on the ports the
// group uses, so each of the DLL's IN and OUT reaches one of QEMU's devices.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "check.h"
#include "loaded_dll.h"
#include "pc_ports.h"

namespace hwgatek::wintest::pc {
namespace {

// Keeps the low eight bits as a signed Java byte: 0xA6 becomes -90 and 0x80 becomes -128.
jbyte as_jbyte(int bits) { return static_cast<jbyte>(static_cast<std::int8_t>(bits)); }

std::string hex(long value) {
  char text[32];
  // The unsigned cast shows negative values as their bit pattern: where long has 32 bits, -64513
  // prints as 0xFFFF03FF.
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
  return text;
}

int seconds_of(const SYSTEMTIME& time) { return time.wSecond; }

// Distance on the minute's circle: 59 and 1 are 2 apart.
int seconds_apart(int a, int b) {
  // Adding 60 before the second modulo keeps d in 0..59 for negative differences: a=1, b=59 gives
  // -58, then 2; above 30 the shorter way round is taken.
  const int d = ((a - b) % 60 + 60) % 60;
  return d > 30 ? 60 - d : d;
}

// Shared with the started thread, which reads dll and stores wrote and read; the main thread looks
// at them only after the thread has ended.
struct ThreadCall {
  HwGateK* dll;
  jint wrote, read;
};

DWORD WINAPI round_trip_on_thread(void* argument) {
  auto* call = static_cast<ThreadCall*>(argument);
  call->wrote = call->dll->ioWritePort(kScratch, as_jbyte(0x96));
  call->read = call->dll->ioReadPort(kScratch);
  return 0;
}

}  // namespace

void granted_group(const Paths& paths) {
  StdoutToFile out;  // before the load: the DLL's runtime binds its output then
  // The probe's clock is made before the DLL loads; if either is not ready the group ends with no
  // case run.
  RuntimeClock clock(paths.probe);
  HwGateK dll(paths.dll);
  if (!dll.loaded() || !clock.ready()) return;

  run_case("a byte written to the scratch register reads back, through every overload", [&] {
    struct Case {
      int value;
      bool with_long;
    };
    // 0xA6 and 0x80 are negative as Java bytes: written with their bit
    // pattern, read back zero-extended.
    for (const Case c : {Case{0xA6, false}, Case{0x5B, false}, Case{0x80, true}, Case{0x3C, true}}) {
      const std::string at = "value " + hex(c.value);
      if (c.with_long) {
        CHECK_EQ_AT(dll.ioWritePort(kScratch, as_jbyte(c.value), jlong{-1}), 0, at);
        CHECK_EQ_AT(dll.ioReadPort(kScratch, INT64_MIN), c.value, at);
      } else {
        CHECK_EQ_AT(dll.ioWritePort(kScratch, as_jbyte(c.value)), 0, at);
        CHECK_EQ_AT(dll.ioReadPort(kScratch), c.value, at);
      }
      // The extra plain read shows that reading leaves the register's byte as it was.
      CHECK_EQ_AT(dll.ioReadPort(kScratch), c.value, at + ", read twice");
    }
  });

  run_case("only the low 16 bits of the port address reach the instruction", [&] {
    // The first two differ from 0x03FF only above bit 15, so a write through any one must read
    // back through each.
    const jint aliases[] = {0x1003FF, static_cast<jint>(0xFFFF03FFu), kScratch};
    int value = 0x11;
    for (const jint written : aliases) {
      // Each written address gets a new value, 0x33, 0x55, 0x77, so no read can pass on a byte
      // left by the previous write.
      value += 0x22;
      CHECK_EQ_AT(dll.ioWritePort(written, as_jbyte(value)), 0, "write at " + hex(written));
      for (const jint read : aliases)
        CHECK_EQ_AT(dll.ioReadPort(read), value, "write at " + hex(written) + ", read at " + hex(read));
    }
  });

  run_case("CMOS seconds through index 0x70 and data 0x71: BCD, the PC's time", [&] {
    SYSTEMTIME before, after;
    GetSystemTime(&before);
    // Index 0 selects the seconds register; the next read through the data port returns it.
    CHECK_EQ(dll.ioWritePort(kCmosIndex, jbyte{0x00}), 0);
    const jint bcd = dll.ioReadPort(kCmosData);
    GetSystemTime(&after);
    const std::string at = "read " + hex(bcd);
    // Rejects a negative result, a units digit above 9 or a tens digit above 5 before decoding, so
    // 0x4A cannot pass as 50.
    if (!CHECK_EQ_AT(bcd >= 0 && (bcd & 0x0F) <= 9 && (bcd >> 4) <= 5, true, at)) return;
    // BCD 0x47 decodes to 4*10+7 = 47.
    const int seconds = (bcd >> 4) * 10 + (bcd & 0x0F);
    // Measured against both system readings, taking the closer, so a second boundary passing
    // during the read still fits within 2.
    const int apart = std::min(seconds_apart(seconds, seconds_of(before)),
                               seconds_apart(seconds, seconds_of(after)));
    CHECK_EQ_AT(apart <= 2, true, at + ", system time " + std::to_string(seconds_of(before)));
  });

  run_case("a port that nothing decodes reads 0xFF: 255, never -1", [&] {
    // The result must be the zero-extended byte; a sign-extended 0xFF would come back as -1.
    CHECK_EQ(dll.ioReadPort(kUnassigned), 0xFF);
    CHECK_EQ(dll.ioReadPort(kUnassigned, jlong{0}), 0xFF);
  });

  run_case("ioOpen and ioClose give 0 and do no device work", [&] {
    CHECK_EQ(dll.ioWritePort(kScratch, as_jbyte(0x69)), 0);
    CHECK_EQ(dll.ioClose(), 0);  // without an open
    CHECK_EQ(dll.ioOpen(), 0);
    CHECK_EQ(dll.ioOpen(), 0);
    CHECK_EQ(dll.ioReadPort(kScratch), 0x69);
    CHECK_EQ(dll.ioClose(), 0);
    CHECK_EQ(dll.ioClose(), 0);
    CHECK_EQ(dll.ioReadPort(kScratch), 0x69);  // after the close as before the open
  });

  run_case("a thread that the process starts later reaches the ports too", [&] {
    // -100 cannot be mistaken for the expected 0 or 0x96 if the thread never stores its results.
    ThreadCall call{&dll, -100, -100};
    HANDLE thread = CreateThread(nullptr, 0, round_trip_on_thread, &call, 0, nullptr);
    if (!CHECK(thread != nullptr)) return;
    // Waiting for the thread to end also orders its stores into call before the checks read them.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CHECK_EQ(call.wrote, 0);
    CHECK_EQ(call.read, 0x96);
    CHECK_EQ(dll.ioReadPort(kScratch), 0x96);
  });

  run_case("a Q7460 read where nothing answers times out: -1 after a quarter second", [&] {
    std::string expected;
    for (const jint channel : {3, 12}) {
      // The expected line ends in CR LF, and the port is printed as four hex digits.
      const std::string line =
          "Q7460 read channel:" + std::to_string(channel) + " addr=0300 TIMEOUT\r\n";
      const long start = clock.now();
      CHECK_EQ_AT(dll.ioReadQ7460(kBoard, channel), -1, line);
      const long spent = clock.now() - start;
      // Whole milliseconds of the same runtime: 250 of them, less one for
      // where the two readings fall within their milliseconds.
      CHECK_EQ_AT(spent >= 249, true, line + " after " + std::to_string(spent) + " ms");
      std::fprintf(stderr, "  channel %d: -1 after %ld ms of the runtime's clock\n",
                   static_cast<int>(channel), spent);
      // expected gathers both lines, since the file is never emptied between channels.
      expected += line;
      CHECK_EQ_AT(out.text(), expected, "in the file when the read returns");
    }
    // Unloading inside the case lets the last check see anything the runtime writes out at unload;
    // no later case needs the DLL.
    dll.unload();
    CHECK_EQ_AT(out.text(), expected, "after the unload");
  });
}

}  // namespace hwgatek::wintest::pc
