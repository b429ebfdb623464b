// SPDX-License-Identifier: Apache-2.0
#include "caller.h"

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace hwgatek::shim {
namespace {

// The first executable segment of libhwGateK, as the half-open range [low, high); 0 and 0 is an
// empty range that no caller address falls in.
std::atomic<std::uintptr_t> m_library_low{0}, m_library_high{0};
// All ones at the start, a count the first look is not expected to match, so the first
// from_library call searches the loaded objects.
std::atomic<unsigned long long> m_objects_seen{~0ull};

// Gives the sum of loads and unloads so far, which changes whenever the set of loaded objects
// does.
int count_objects(dl_phdr_info* info, size_t, void* data) {
  *static_cast<unsigned long long*>(data) = info->dlpi_adds + info->dlpi_subs;
  return 1;  // the counters are the same in every entry: one is enough
}

// Matches an object whose file name after the last slash begins with libhwGateK, and records its
// first executable loadable segment shifted by the load address; 1 stops the walk.
int find_library(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
  name = name ? name + 1 : info->dlpi_name;
  if (!name || std::strncmp(name, "libhwGateK", 10) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
      const std::uintptr_t low = info->dlpi_addr + segment.p_vaddr;
      m_library_low.store(low);
      m_library_high.store(low + segment.p_memsz);
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool in_library(const void* caller) {
  const auto where = reinterpret_cast<std::uintptr_t>(caller);
  return where >= m_library_low.load() && where < m_library_high.load();
}

bool from_library(const void* caller) {
  if (in_library(caller)) return true;
  unsigned long long objects = 0;
  dl_iterate_phdr(count_objects, &objects);
  // The exchange stores the new count while comparing it with the old one. On a change the range
  // is emptied before the search, so that if the library has gone no stale range matches.
  if (objects != m_objects_seen.exchange(objects)) {
    m_library_low.store(0);
    m_library_high.store(0);
    dl_iterate_phdr(find_library, nullptr);
  }
  return in_library(caller);
}

}  // namespace hwgatek::shim
