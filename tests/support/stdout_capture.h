// SPDX-License-Identifier: Apache-2.0
// Standard output redirected into a memory file for the length of a test,
// so that what libhwGateK prints (C stdio, never flushed by the library) can
// be read back. Fails closed: a redirect that cannot be made, or a capture
// that cannot be read, fails the test instead of passing every comparison
// against an empty text.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace hwgatek::test {

class StdoutCapture {
 public:
  StdoutCapture() = default;
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  ~StdoutCapture() { stop(); }

  // Points standard output at a fresh memory file. Both descriptors kept
  // here are close-on-exec: a child process inherits standard output only.
  testing::AssertionResult start() {
    stop();
    std::fflush(stdout);
    file_ = ::memfd_create("captured-stdout", MFD_CLOEXEC);
    if (file_ < 0) return failed("memfd_create");
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0) return failed("saving standard output");
    if (::dup2(file_, STDOUT_FILENO) < 0) return failed("redirecting standard output");
    return testing::AssertionSuccess();
  }

  // What was printed since start() or the last take(); empties the file.
  std::string take() {
    if (file_ < 0) {
      ADD_FAILURE() << "standard output is not being captured";
      return {};
    }
    std::fflush(stdout);
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(file_, chunk, sizeof chunk, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        ADD_FAILURE() << "reading captured standard output: " << std::strerror(errno);
        return text;
      }
      if (got == 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
      at += got;
    }
    // Standard output shares the file's offset: back to the start of an
    // empty file for the next text.
    if (::ftruncate(file_, 0) != 0 || ::lseek(file_, 0, SEEK_SET) != 0)
      ADD_FAILURE() << "emptying captured standard output: " << std::strerror(errno);
    return text;
  }

  // Puts standard output back; what was not taken is dropped.
  void stop() {
    if (saved_ >= 0) {
      std::fflush(stdout);
      if (::dup2(saved_, STDOUT_FILENO) < 0)
        ADD_FAILURE() << "restoring standard output: " << std::strerror(errno);
      ::close(saved_);
    }
    if (file_ >= 0) ::close(file_);
    saved_ = file_ = -1;
  }

 private:
  testing::AssertionResult failed(const char* what) {
    const int error = errno;
    stop();
    return testing::AssertionFailure() << what << ": " << std::strerror(error);
  }

  int file_ = -1;   // the memory file standard output points at
  int saved_ = -1;  // the standard output from before start()
};

}  // namespace hwgatek::test
