// SPDX-License-Identifier: Apache-2.0
// The preload shim: loaded ahead of the C library (LD_PRELOAD, or linked in
// first), it serves the path "/dev/port" from the simulator to every program
// in the process, the JVM included, and passes every other file through to
// the C library untouched. "/dev/port" itself never reaches the kernel.
// The shim's other parts: the open functions (open.cpp), libhwGateK's
// pauses and clock (time.cpp), recognising its calls (caller.cpp).
//
// This part: descriptors onto the simulated device, and the simulator's
// configuration from the environment at load.
#include "port_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hwgatek/sim/simulator.h"
#include "real.h"

namespace {

using hwgatek::sim::OpenFile;
using hwgatek::sim::Simulator;

constexpr char kPortDevice[] = "/dev/port";

// ---- descriptors onto the simulated device ----

constexpr int kMaxDescriptors = 1024;
std::atomic<bool> m_is_port[kMaxDescriptors];
OpenFile m_files[kMaxDescriptors];

bool is_port(int fd) {
  return fd >= 0 && fd < kMaxDescriptors && m_is_port[fd].load(std::memory_order_acquire);
}

// A system-call style answer (value, or -errno) as the C library gives it.
template <typename T>
T answer(std::int64_t value) {
  if (value < 0 && value >= -4095) {
    errno = static_cast<int>(-value);
    return static_cast<T>(-1);
  }
  return static_cast<T>(value);
}

// Positions a descriptor onto the device. A position that the caller's
// offset type cannot hold (a 32-bit off_t) fails with EOVERFLOW.
template <typename Offset>
Offset seek_port(int fd, Offset offset, int whence) {
  Simulator& sim = Simulator::instance();
  auto guard = sim.lock();
  const std::int64_t position = sim.device().lseek(m_files[fd], offset, whence);
  if (position != static_cast<Offset>(position)) return answer<Offset>(-EOVERFLOW);
  return answer<Offset>(position);
}

// HWGATEK_SIM_SCENARIO: a file that, while it exists, configures the
// simulator afresh each time the port device is opened with no descriptor
// open onto it, so that one process (a test JVM) can run one scenario per
// open. A file that cannot be understood stops the program, as a bad
// variable does.
void configure_from_scenario(Simulator& sim) {
  const char* path = std::getenv("HWGATEK_SIM_SCENARIO");
  if (!path || !*path || sim.open_descriptors() != 0) return;
  if (::access(path, F_OK) != 0) return;
  std::string error;
  if (!sim.configure_from_file(path, &error)) {
    std::fprintf(stderr, "hwgatek-sim: %s\n", error.c_str());
    _exit(2);
  }
}

__attribute__((constructor)) void configure() {
  std::string error;
  if (!Simulator::instance().configure_from_environment(&error)) {
    std::fprintf(stderr, "hwgatek-sim: %s\n", error.c_str());
    _exit(2);
  }
}

}  // namespace

namespace hwgatek::shim {

bool names_port_device(const char* path) { return path && std::strcmp(path, kPortDevice) == 0; }

int open_port_device(int flags) {
  Simulator& sim = Simulator::instance();
  auto guard = sim.lock();
  configure_from_scenario(sim);
  if (const int refused = sim.device().open(flags); refused < 0) return answer<int>(refused);
  // A real descriptor, so that descriptor numbers, close-on-exec and
  // /proc/self/fd behave as they would for the real device.
  HWGATEK_REAL(open);
  const int fd = real("/dev/null", flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) return fd;
  if (fd >= kMaxDescriptors) {
    HWGATEK_REAL(close);
    real(fd);
    errno = EMFILE;
    return -1;
  }
  m_files[fd] = OpenFile{};
  m_is_port[fd].store(true, std::memory_order_release);
  sim.note_open(+1);
  return fd;
}

}  // namespace hwgatek::shim

extern "C" {

#if !defined(__SANITIZE_ADDRESS__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
// Sanitizer builds: this shim has to come before the sanitizer's runtime in
// every process it is preloaded into (so that it, not the runtime, is what
// libhwGateK's calls reach first), and the runtime must not refuse that.
const char* __asan_default_options() { return "verify_asan_link_order=0"; }
#endif

int close(int fd) {
  if (is_port(fd)) {
    Simulator& sim = Simulator::instance();
    auto guard = sim.lock();
    m_is_port[fd].store(false, std::memory_order_release);
    sim.device().close();
    sim.note_open(-1);
  }
  HWGATEK_REAL(close);
  return real(fd);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (is_port(fd)) return seek_port<off_t>(fd, offset, whence);
  HWGATEK_REAL(lseek);
  return real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  if (is_port(fd)) return seek_port<off64_t>(fd, offset, whence);
  HWGATEK_REAL(lseek64);
  return real(fd, offset, whence);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (!is_port(fd)) {
    HWGATEK_REAL(read);
    return real(fd, buffer, count);
  }
  Simulator& sim = Simulator::instance();
  auto guard = sim.lock();
  return answer<ssize_t>(sim.device().read(m_files[fd], static_cast<std::uint8_t*>(buffer), count));
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (!is_port(fd)) {
    HWGATEK_REAL(write);
    return real(fd, buffer, count);
  }
  Simulator& sim = Simulator::instance();
  auto guard = sim.lock();
  return answer<ssize_t>(
      sim.device().write(m_files[fd], static_cast<const std::uint8_t*>(buffer), count));
}

}  // extern "C"
