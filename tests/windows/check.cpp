// SPDX-License-Identifier: Apache-2.0
#include "check.h"

namespace hwgatek::wintest {
namespace {
// Counts every failure recorded in this process; run_case compares it before and after a body, and
// run_named_group turns it into the exit status.
int m_failures = 0;
}

// Only carriage returns and line feeds are rewritten as two visible characters; every other
// character passes through as it is.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void record_failure(const char* file, int line, const std::string& message) {
  ++m_failures;
  std::fprintf(stderr, "%s:%d: FAILED: %s\n", file, line, message.c_str());
}

int failure_count() { return m_failures; }

}  // namespace hwgatek::wintest
