// SPDX-License-Identifier: Apache-2.0
#include "check.h"
#include "pc_ports.h"

namespace hwgatek::wintest::pc {

// Loads the runtime probe and looks up probe_clock; if either fails, CHECK records it, clock_
// stays null and ready() reports false.
RuntimeClock::RuntimeClock(const std::string& probe_path)
    : module_(LoadLibraryA(probe_path.c_str())) {
  if (!CHECK(module_ != nullptr)) return;
  clock_ = reinterpret_cast<long (*)()>(GetProcAddress(module_, "probe_clock"));
  CHECK(clock_ != nullptr);
}

RuntimeClock::~RuntimeClock() {
  if (module_ != nullptr) FreeLibrary(module_);
}

}  // namespace hwgatek::wintest::pc
