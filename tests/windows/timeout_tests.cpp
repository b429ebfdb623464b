// SPDX-License-Identifier: Apache-2.0
// A Q7460 board that stays busy: the read gives up after a quarter second
// of real time with -1 and one time-out line, which the DLL's runtime writes
// out, with "\r\n", before the read returns, also into a file. The clock it
// counts that quarter second on is QueryPerformanceCounter, seen through the
// DLL's own import of it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "groups.h"
#include "hwgatek/sim/q7460_board.h"
#include "loaded_dll.h"
#include "port_emulator.h"

namespace hwgatek::wintest {
namespace {

using Lines = std::vector<std::string>;

// Generous: only a read that never ends should fail it.
constexpr double kHangMs = 30000;

// The slot of the loaded module's import address table through which it
// calls `function` of `library`; null if it imports no such function.
void** import_slot(HMODULE module, const char* library, const char* function) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(
        base + (entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + entry->FirstThunk);
    for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
        return reinterpret_cast<void**>(&slots[i].u1.Function);
    }
  }
  return nullptr;
}

// Puts `replacement` in an import slot for as long as it lives.
class ImportHook {
 public:
  ImportHook(void** slot, void* replacement) : slot_(slot) {
    if (slot_ != nullptr) original_ = swap(replacement);
  }
  ~ImportHook() {
    if (slot_ != nullptr) swap(original_);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

 private:
  void* swap(void* value) {
    DWORD was = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
    void* old = *slot_;
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, was, &was);
    return old;
  }
  void** slot_;
  void* original_ = nullptr;
};

// QueryPerformanceCounter as the DLL sees it while hooked: the emulator's
// virtual clock, which moves on by a millisecond at each reading, so that
// the quarter second passes in 250 readings however slow the machine is.
// The count goes on from where the real one stood, in the real frequency's
// units, so that the start time the DLL took at its load still fits.
struct HookedCounter {
  std::int64_t origin = 0;
  std::int64_t frequency = 0;
  unsigned readings = 0;
};
HookedCounter g_counter;

BOOL WINAPI hooked_query_performance_counter(LARGE_INTEGER* count) {
  sim::Clock& clock = PortEmulator::instance().clock();
  clock.advance(1000);
  ++g_counter.readings;
  count->QuadPart =
      g_counter.origin + static_cast<std::int64_t>(clock.now_us()) * g_counter.frequency / 1'000'000;
  return TRUE;
}

}  // namespace

void timeout_group(const Paths& paths) {
  PortEmulator& emulator = PortEmulator::instance();
  emulator.set_mode(EmulatorMode::emulate);
  sim::Q7460Board board(0x300, emulator.clock());
  sim::Q7460Board high_board(0xFFF0, emulator.clock());
  emulator.ports().attach(board);
  emulator.ports().attach(high_board);

  run_case("a stuck board times out after a quarter second, one line each", [&] {
    board.set_stuck_busy(true);
    high_board.set_stuck_busy(true);
    StdoutToFile out;
    HwGateK dll(paths.dll);
    if (!dll.loaded()) return;
    struct Case {
      jint base, channel;
      const char* status_read;
      const char* line;
    };
    const Case cases[] = {
        {0x300, 5, "in 0x0300 = 0x40", "Q7460 read channel:5 addr=0300 TIMEOUT\r\n"},
        {0x300, 21, "in 0x0300 = 0x40", "Q7460 read channel:21 addr=0300 TIMEOUT\r\n"},
        {0x300, -1, "in 0x0300 = 0x40", "Q7460 read channel:-1 addr=0300 TIMEOUT\r\n"},
        {-16, 2, "in 0xFFF0 = 0x40", "Q7460 read channel:2 addr=FFFFFFF0 TIMEOUT\r\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
      const std::string at = c.line;
      const double start = host_ms();
      CHECK_EQ_AT(dll.ioReadQ7460(c.base, c.channel), -1, at);
      const double elapsed = host_ms() - start;
      // The DLL counts whole milliseconds: 250 of them may be a fraction
      // less than 250 ms.
      CHECK_EQ_AT(elapsed >= 249.0, true, at + " elapsed " + std::to_string(elapsed));
      CHECK_EQ_AT(elapsed < kHangMs, true, at);
      // Three control writes, then only busy status reads: no data byte is
      // selected or read after the time-out.
      const Lines log = emulator.take_log();
      CHECK_EQ_AT(log.size() > 3, true, at);
      for (std::size_t i = 3; i < log.size(); ++i)
        if (!CHECK_EQ_AT(log[i], c.status_read, at)) break;
      expected += c.line;
      // Already in the file: nothing waits for the unload.
      CHECK_EQ_AT(out.text(), expected, at);
    }
    dll.unload();
    CHECK_EQ(out.text(), expected);
  });

  // The DLL's clock readings go to its import of QueryPerformanceCounter,
  // answered here by a clock that the board's conversion also runs on: a
  // conversion ten milliseconds inside the limit is read, a stuck board
  // times out once 250 of them have passed, neither sooner nor much later.
  // No margin of the machine's speed enters.
  run_case("the wait counts QueryPerformanceCounter's time: a quarter second of it", [&] {
    StdoutToFile out;
    HwGateK dll(paths.dll);
    if (!dll.loaded()) return;
    void** slot = import_slot(dll.module(), "KERNEL32.dll", "QueryPerformanceCounter");
    if (!CHECK(slot != nullptr)) return;
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    g_counter = {now.QuadPart, frequency.QuadPart, 0};
    emulator.clock().set_virtual(true);
    {
      ImportHook hook(slot, reinterpret_cast<void*>(&hooked_query_performance_counter));
      board.set_stuck_busy(false);
      board.set_conversion(0, 240'000);
      board.set_millivolts(7, 4321);
      CHECK_EQ(dll.ioReadQ7460(0x300, 7), 4321);
      CHECK_EQ_AT(g_counter.readings >= 240, true, std::to_string(g_counter.readings) + " readings");
      CHECK(emulator.take_log().size() > 8);

      board.set_stuck_busy(true);
      g_counter.readings = 0;
      const std::uint64_t start = emulator.clock().now_us();
      CHECK_EQ(dll.ioReadQ7460(0x300, 1), -1);
      const std::uint64_t waited_us = emulator.clock().now_us() - start;
      CHECK_EQ_AT(waited_us >= 250'000 && waited_us <= 252'000, true, std::to_string(waited_us) + " us");
      CHECK_EQ_AT(g_counter.readings >= 250, true, std::to_string(g_counter.readings) + " readings");
      emulator.take_log();
    }
    emulator.clock().set_virtual(false);
    dll.unload();
    CHECK_EQ(out.text(), "Q7460 read channel:1 addr=0300 TIMEOUT\r\n");
  });

  run_case("without a standard output the line is lost and the read still returns", [&] {
    board.set_stuck_busy(true);
    StdoutToFile none(StdoutToFile::none);
    HwGateK dll(paths.dll);
    if (!dll.loaded()) return;
    CHECK_EQ(dll.ioReadQ7460(0x300, 1), -1);
    emulator.take_log();
    dll.unload();
  });

  emulator.ports().detach_all();
}

}  // namespace hwgatek::wintest
