// SPDX-License-Identifier: Apache-2.0
// The descriptors this process has open, as the kernel lists them in
// /proc/self/fd: the only account of leaks and of which descriptor the port
// device occupies that does not rely on the library or the simulator.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace hwgatek::test {

using Descriptors = std::set<int>;

// Fails the test when the list cannot be read: an empty set would make
// every leak check pass.
inline Descriptors open_descriptors_of_process() {
  Descriptors fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) {
    ADD_FAILURE() << "cannot list /proc/self/fd: " << std::strerror(errno);
    return fds;
  }
  const int own = dirfd(dir);  // the listing's own descriptor is not counted
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  if (errno != 0) ADD_FAILURE() << "reading /proc/self/fd: " << std::strerror(errno);
  closedir(dir);
  return fds;
}

// The descriptors in `after` that are not in `before`.
inline Descriptors added(const Descriptors& before, const Descriptors& after) {
  Descriptors out;
  for (int fd : after)
    if (!before.count(fd)) out.insert(fd);
  return out;
}

}  // namespace hwgatek::test
