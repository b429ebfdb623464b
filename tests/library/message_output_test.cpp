// SPDX-License-Identifier: Apache-2.0
// Each message line reaches standard output when it is printed: a process
// whose standard output is a file, killed right after the failures, has
// every line in that file, in order with the program's own writes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "library_fixture.h"

namespace hwgatek::test {
namespace {

using sim::Fault;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_marker(const char* text) {
  const auto length = static_cast<size_t>(std::char_traits<char>::length(text));
  if (::write(STDOUT_FILENO, text, length) != static_cast<ssize_t>(length)) std::_Exit(2);
}

TEST_F(Library, EveryMessageIsInTheOutputFileWhenTheProcessIsKilled) {
  sim().set_virtual_time(true);
  sim::Q7460Board& board = sim().attach_q7460(0x300);
  board.set_stuck_busy(true);
  char path[] = "/tmp/hwgatek-messages-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stdout);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output becomes the file; the program's own markers go to it
    // unbuffered, so any message still held in stdio would appear after them
    // or not at all.
    if (::dup2(file, STDOUT_FILENO) < 0) std::_Exit(2);
    write_marker("start\n");
    ioReadPort(0x80);
    ioWritePort(0x80, 0x12);
    write_marker("closed\n");
    if (ioOpen() != 0) std::_Exit(2);
    sim().arm(Fault::ReadError);
    ioReadPort(0x81);
    sim().arm(Fault::WriteNone);
    ioWritePort(0x81, -1);
    ioReadQ7460(0x300, 3);
    write_marker("open\n");
    ::kill(::getpid(), SIGKILL);
    std::_Exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(file);
  const std::string text = contents(path);
  ::unlink(path);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << text;
  EXPECT_EQ(text,
            "start\n"
            "_read seek error addr=0x0080\n"
            "writePort seek error addr=0x0080 byte=12\n"
            "closed\n"
            "_read error addr=0x0081\n"
            "writePort write error addr=0x0081 byte=FF\n"
            "Q7460 read channel:3 addr=0300 TIMEOUT\n"
            "open\n");
}

}  // namespace
}  // namespace hwgatek::test
