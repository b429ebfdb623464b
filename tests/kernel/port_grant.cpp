// SPDX-License-Identifier: Apache-2.0
// hwgatek_port_grant: gives a program the right to execute the processor's
// port instructions on the ports named, and no others, then becomes it.
//
//   hwgatek_port_grant PORT[-PORT]... -- PROGRAM [ARG]...
//
// Ports in hexadecimal (0x3FF, 0x70-0x71). The grant is ioperm's per-thread
// bitmap, which the kernel keeps across execve and hands to every thread and
// process started afterwards: Wine, exec'd through its wrappers, and the
// threads of the Windows program it runs. Least privilege: iopl(3) would
// open all 65536 ports, so a faulty transfer could reach any device.
//
// It reaches real ports, so it runs only inside the emulated PC; anywhere
// else, and when the kernel refuses the grant (no CAP_SYS_RAWIO, lockdown),
// it says so on standard error and exits 1 without starting the program.
#include <sys/io.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulated_pc_guard.h"

namespace {

bool parse_port(const char* text, unsigned long& port, const char** end) {
  char* stop = nullptr;
  errno = 0;
  port = std::strtoul(text, &stop, 16);
  *end = stop;
  return errno == 0 && stop != text && port <= 0xFFFF;
}

// "0x3FF" or "0x70-0x71": the first port and how many.
bool parse_range(const char* text, unsigned long& first, unsigned long& count) {
  const char* end = nullptr;
  if (!parse_port(text, first, &end)) return false;
  unsigned long last = first;
  if (*end == '-' && !parse_port(end + 1, last, &end)) return false;
  if (*end != '\0' || last < first) return false;
  count = last - first + 1;
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: hwgatek_port_grant PORT[-PORT]... -- PROGRAM [ARG]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int separator = 1;
  while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
  if (separator == 1 || separator + 1 >= argc) return usage();

  if (!hwgatek::test::inside_emulated_pc()) {
    std::fprintf(stderr, "hwgatek_port_grant: refusing to run: not inside the emulated PC\n");
    return 1;
  }
  for (int i = 1; i < separator; ++i) {
    unsigned long first = 0, count = 0;
    if (!parse_range(argv[i], first, count)) return usage();
    if (ioperm(first, count, 1) != 0) {
      std::fprintf(stderr, "hwgatek_port_grant: ioperm %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
  }
  execvp(argv[separator + 1], argv + separator + 1);
  std::fprintf(stderr, "hwgatek_port_grant: cannot start %s: %s\n", argv[separator + 1],
               std::strerror(errno));
  return 1;
}
