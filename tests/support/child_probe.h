// SPDX-License-Identifier: Apache-2.0
// Runs the descriptor probe (fd_probe.cpp) in a child started with fork and
// exec, as a process launcher does, so that close-on-exec is what decides
// whether a descriptor reaches it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace hwgatek::test {

// Exit status of a child process, or -1 when it did not exit normally.
inline int exit_status_of(pid_t child) {
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The probe's verdict on `fd`: 0 closed in the child, 1 open, anything else
// a failure. HWGATEK_FD_PROBE is the probe's path, set by the build.
inline int probe_in_child(int fd) {
  const std::string number = std::to_string(fd);
  const pid_t child = fork();
  if (child == 0) {
    execl(HWGATEK_FD_PROBE, HWGATEK_FD_PROBE, number.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return exit_status_of(child);
}

}  // namespace hwgatek::test
