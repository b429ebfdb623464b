// SPDX-License-Identifier: Apache-2.0
// Virtual time for libhwGateK: its pauses go into the transfer log, its
// clock readings are counted with the clock they name, and under virtual
// time its pauses return at once and advance the simulator's clock, which
// its clock readings then show. Every other caller keeps real pauses and a
// real clock.
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "caller.h"
#include "hwgatek/sim/simulator.h"
#include "real.h"

namespace {

using hwgatek::shim::from_library;
using hwgatek::shim::in_library;
using hwgatek::sim::Simulator;

// A pause of libhwGateK: logged; under virtual time it only moves the clock.
// Returns true when the pause is over, false when it is still to be slept.
bool take_pause(std::uint64_t microseconds) {
  Simulator& sim = Simulator::instance();
  auto guard = sim.lock();
  sim.device().pause(static_cast<std::uint32_t>(microseconds));
  if (!sim.clock().is_virtual()) return false;
  sim.clock().advance(microseconds);
  return true;
}

std::uint64_t microseconds_of(const timespec* t) {
  return static_cast<std::uint64_t>(t->tv_sec) * 1000000u + static_cast<std::uint64_t>(t->tv_nsec) / 1000u;
}

}  // namespace

extern "C" {

int usleep(useconds_t microseconds) {
  if (from_library(__builtin_return_address(0)) && take_pause(microseconds)) return 0;
  HWGATEK_REAL(usleep);
  return real(microseconds);
}

int nanosleep(const timespec* duration, timespec* remaining) {
  if (duration && from_library(__builtin_return_address(0)) && take_pause(microseconds_of(duration)))
    return 0;
  HWGATEK_REAL(nanosleep);
  return real(duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* remaining) {
  // Relative pauses only: an absolute deadline is not a pause length.
  if (duration && !(flags & TIMER_ABSTIME) && from_library(__builtin_return_address(0)) &&
      take_pause(microseconds_of(duration)))
    return 0;
  HWGATEK_REAL(clock_nanosleep);
  return real(clock, flags, duration, remaining);
}

int clock_gettime(clockid_t clock, timespec* now) {
  Simulator& sim = Simulator::instance();
  // libhwGateK's readings are counted with the clock they name, in real and
  // virtual time alike. In real time only the cheap range test is made, so
  // that the JVM's many readings cost no search of the loaded objects: the
  // library pauses before every transfer, and the pause functions above
  // find its range before it can read the clock.
  const void* caller = __builtin_return_address(0);
  const bool virtual_time = sim.clock().is_virtual();
  if (virtual_time ? from_library(caller) : in_library(caller)) {
    auto guard = sim.lock();
    sim.note_clock_read(static_cast<int>(clock));
    // Under virtual time the library's clock is the simulator's. Each
    // reading moves it on by a microsecond, so that a busy wait always
    // comes to an end.
    if (virtual_time) {
      sim.clock().advance(1);
      const std::uint64_t us = sim.clock().now_us();
      now->tv_sec = static_cast<time_t>(us / 1000000u);
      now->tv_nsec = static_cast<long>(us % 1000000u) * 1000;
      return 0;
    }
  }
  HWGATEK_REAL(clock_gettime);
  return real(clock, now);
}

}  // extern "C"
