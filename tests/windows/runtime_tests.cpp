// SPDX-License-Identifier: Apache-2.0
// The DLL's own runtime, through the runtime probe: clock counts real
// milliseconds from the load; printf formats what the DLL prints, in text
// mode, and writes it to standard output before it returns, whether that is
// a file or a pipe; without a standard output it drops its text.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>
#include <cstdio>
#include <string>

#include "check.h"
#include "groups.h"
#include "loaded_dll.h"

namespace hwgatek::wintest {
namespace {

// Each case loads its own probe, so its runtime starts from a fresh load; if loading or a lookup
// fails, the function pointers stay null and ready() reports false.
class Probe {
 public:
  explicit Probe(const std::string& path) : module_(LoadLibraryA(path.c_str())) {
    if (!CHECK(module_ != nullptr)) return;
    clock = reinterpret_cast<long (*)()>(find("probe_clock"));
    printf_int = reinterpret_cast<int (*)(const char*, int)>(find("probe_printf_int"));
    printf_text = reinterpret_cast<int (*)(const char*, const char*)>(find("probe_printf_text"));
    CHECK(clock != nullptr && printf_int != nullptr && printf_text != nullptr);
  }
  ~Probe() { unload(); }
  // Setting module_ to null after FreeLibrary makes the destructor's later call do nothing; CHECK
  // records a failed unload.
  void unload() {
    if (module_ != nullptr) CHECK(FreeLibrary(module_));
    module_ = nullptr;
  }
  bool ready() const { return module_ != nullptr && clock && printf_int && printf_text; }

  long (*clock)() = nullptr;
  int (*printf_int)(const char*, int) = nullptr;
  int (*printf_text)(const char*, const char*) = nullptr;

 private:
  void* find(const char* name) { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }
  HMODULE module_;
};

// Sleep takes whole milliseconds and drops any fraction; the busy loop then runs until host_ms
// shows the full interval, so the wait is never shorter than ms of host time.
void wait_ms(double ms) {
  const double start = host_ms();
  Sleep(static_cast<DWORD>(ms));
  while (host_ms() - start < ms) {
  }
}

// Does nothing; it exists only so that a thread starts and ends while the probe is loaded.
DWORD WINAPI idle_thread(void*) { return 0; }

}  // namespace

void runtime_group(const Paths& paths) {
  run_case("clock counts real milliseconds from the load", [&] {
    const double before_load = host_ms();
    Probe probe(paths.probe);
    if (!probe.ready()) return;
    const long at_load = probe.clock();
    const double after_first = host_ms();
    CHECK(at_load >= 0);
    // The clock counts from the probe's load, so its first reading cannot exceed the host time
    // from just before LoadLibrary to just after that call; the +1 absorbs rounding between the
    // two millisecond counts.
    CHECK_EQ_AT(at_load <= after_first - before_load + 1, true, std::to_string(at_load));

    // Sleeping counts as well as running: 300 ms of real time, however spent.
    const double start = host_ms();
    const long first = probe.clock();
    wait_ms(300);
    const long second = probe.clock();
    const double spent = host_ms() - start;
    // The lower bound 299 allows one millisecond of rounding against the 300 ms wait; the upper
    // bound is the host-measured span plus one.
    CHECK_EQ_AT(second - first >= 299, true, std::to_string(second - first));
    CHECK_EQ_AT(second - first <= spent + 1, true, std::to_string(second - first));
  });

  run_case("printf formats in text mode and counts what it was given", [&] {
    struct IntCase {
      const char* format;
      int value;
      const char* text;
    };
    const IntCase int_cases[] = {
        {"%d|", 0, "0|"},
        {"%d|", -1, "-1|"},
        {"%d|", INT_MIN, "-2147483648|"},
        {"%i|", INT_MAX, "2147483647|"},
        {"%u|", -1, "4294967295|"},
        {"%04X|", 0x300, "0300|"},
        {"%04X|", 0x10000, "10000|"},
        {"%04X|", -16, "FFFFFFF0|"},
        {"%02X|", 5, "05|"},
        {"%02X|", 0x1FF, "1FF|"},
        {"%x|", 0xABC, "abc|"},
        {"%5d|", -42, "  -42|"},
        {"%-5d|", 42, "42   |"},
        {"%05d|", -42, "-0042|"},
        {"%ld|", 7, "7|"},
        {"%c|", 'A', "A|"},
        {"100%%|", 0, "100%|"},
        {"a\nb\n\n", 0, "a\r\nb\r\n\r\n"},
        {"%q|", 0, "%q|"},
        {"end%", 0, "end%"},
    };
    StdoutToFile out;
    Probe probe(paths.probe);
    if (!probe.ready()) return;
    std::string expected;
    for (const IntCase& c : int_cases) {
      const std::string text = c.text;
      std::string given;  // what printf counts: the text before "\r" is added
      // For "a\nb\n\n" the expected file text "a\r\nb\r\n\r\n" has 8 characters; removing its
      // three \r leaves 5, the count printf must return.
      for (char ch : text) if (ch != '\r') given += ch;
      CHECK_EQ_AT(probe.printf_int(c.format, c.value), static_cast<int>(given.size()), c.format);
      expected += text;
    }
    CHECK_EQ(probe.printf_text("%s|", "text"), 5);
    CHECK_EQ(probe.printf_text("%-6s|", "ab"), 7);
    CHECK_EQ(probe.printf_text("%3s|", "abcd"), 5);
    // A null %s prints "(null)", which with the "|" makes 7 characters.
    CHECK_EQ(probe.printf_text("%s|", nullptr), 7);
    expected += "text|ab    |abcd|(null)|";
    CHECK_EQ(out.text(), expected);
    // Checking again after unload shows that nothing was held back for the unload: the file
    // already held all of it.
    probe.unload();
    CHECK_EQ(out.text(), expected);
  });

  // Each line is in the file when printf returns, long before unload, in
  // order, with no character lost or doubled ("\r\n" included), also far
  // beyond what one internal buffer holds.
  run_case("each line is in a file when printf returns", [&] {
    StdoutToFile out;
    Probe probe(paths.probe);
    if (!probe.ready()) return;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
      probe.printf_int("line %04d of the long output\n", i);
      char line[64];
      std::snprintf(line, sizeof line, "line %04d of the long output\r\n", i);
      expected += line;
      if (i < 3 || i % 250 == 0) CHECK_EQ_AT(out.text(), expected, line);
    }
    CHECK_EQ(out.text(), expected);
    probe.unload();
    CHECK_EQ(out.text(), expected);
  });

  // A longer text than the runtime's buffer in one printf arrives whole.
  run_case("one printf longer than a buffer arrives whole", [&] {
    StdoutToFile out;
    Probe probe(paths.probe);
    if (!probe.ready()) return;
    const std::string text(10000, 'x');
    // The expected 10001 is the 10000 x's plus the newline; the \r added in the file is not
    // counted.
    CHECK_EQ(probe.printf_text("%s\n", text.c_str()), 10001);
    CHECK_EQ(out.text(), text + "\r\n");
  });

  run_case("each line is in a pipe when printf returns", [&] {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    // The 65536-byte pipe buffer holds both lines, so printf does not block even though nothing is
    // read from the pipe until it has returned.
    if (!CHECK(CreatePipe(&reader, &writer, nullptr, 65536))) return;
    const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    // Redirected before the probe loads and restored only after the probe's scope ends, so the
    // probe sees the pipe as standard output for its whole life.
    SetStdHandle(STD_OUTPUT_HANDLE, writer);
    {
      Probe probe(paths.probe);
      if (probe.ready()) {
        for (int i = 1; i <= 2; ++i) {
          CHECK_EQ(probe.printf_int("piped %d\n", i), 8);
          DWORD available = 0;
          CHECK(PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr));
          // "piped 1\n" is 8 characters, the count printf returns; the pipe holds 9 because of the
          // added \r, and seeing all 9 right after the return shows nothing was left buffered.
          CHECK_EQ_AT(static_cast<int>(available), 9, std::to_string(i));
          char got[16] = {};
          DWORD read = 0;
          // Reads only when the count fits in got; otherwise read stays 0 and the comparison below
          // fails.
          if (available > 0 && available < sizeof got)
            CHECK(ReadFile(reader, got, available, &read, nullptr));
          CHECK_EQ_AT(std::string(got, read), "piped " + std::to_string(i) + "\r\n",
                      std::to_string(i));
        }
      }
    }
    // Restored before the pipe handles are closed, so standard output never names a closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
    CloseHandle(writer);
    CloseHandle(reader);
  });

  run_case("threads starting and ending leave the runtime as it was", [&] {
    StdoutToFile out;
    Probe probe(paths.probe);
    if (!probe.ready()) return;
    CHECK_EQ(probe.printf_int("before %d\n", 1), 9);
    HANDLE thread = CreateThread(nullptr, 0, idle_thread, nullptr, 0, nullptr);
    CHECK(thread != nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CHECK_EQ(probe.printf_int("after %d\n", 2), 8);
    // Both lines must appear once each and in order, so the thread's start and end neither lost
    // nor repeated any buffered text.
    CHECK_EQ(out.text(), "before 1\r\nafter 2\r\n");
    probe.unload();
    CHECK_EQ(out.text(), "before 1\r\nafter 2\r\n");
  });

  run_case("without a standard output printf drops its text and returns", [&] {
    // With no standard output, the case checks only that printf still returns the 7 characters of
    // "lost 3\n" and that the probe then unloads.
    StdoutToFile none(StdoutToFile::none);
    Probe probe(paths.probe);
    if (!probe.ready()) return;
    CHECK_EQ(probe.printf_int("lost %d\n", 3), 7);
    probe.unload();
  });
}

}  // namespace hwgatek::wintest
