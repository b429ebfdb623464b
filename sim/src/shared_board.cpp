// SPDX-License-Identifier: Apache-2.0
#include "hwgatek/sim/shared_board.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace hwgatek::sim {
namespace {

// Compared over all 16 bytes, the terminating zero included, against the start of the mapped file.
constexpr char kMagic[16] = "hwgatek-q7460 1";

// The whole shared file: its identifying text, the base address it was set up for, then the
// register block every process reads and writes.
struct File {
  char magic[16];
  std::uint32_t base;
  std::uint32_t reserved;
  Q7460Board::Registers registers;
};
// Every process maps the same bytes, so a change to Registers or to the field order trips this
// check instead of letting processes read fields at other offsets.
static_assert(sizeof(File) == 48 && offsetof(File, registers) == 24, "one layout for every process");

std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + " (" + std::strerror(errno) + ")";
}

}  // namespace

// Open file description lock over the whole file (zero start and length). It waits until granted
// and retries when a signal interrupts the wait; any other failure returns false.
bool SharedBoard::set_lock(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;  // the whole file
  int result;
  do {
    result = ::fcntl(fd_, F_OFD_SETLKW, &range);
  } while (result == -1 && errno == EINTR);
  return result == 0;
}

// Holds the write lock from just after opening until the mapping is checked, and releases it on
// every path that took it; on any failure close() leaves the object shut.
bool SharedBoard::open(const std::string& path, std::uint16_t base, std::string* error) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ == -1) {
    if (error) *error = reason(path, "cannot open");
    return false;
  }
  std::string failure;
  // Under the lock, so that the first process initialises the file and the
  // others find it whole.
  if (!set_lock(F_WRLCK)) {
    failure = reason(path, "cannot lock");
  } else {
    struct stat status {};
    if (::fstat(fd_, &status) == -1) {
      failure = reason(path, "cannot stat");
    } else if (status.st_size == 0) {
      File fresh{};
      std::memcpy(fresh.magic, kMagic, sizeof kMagic);
      fresh.base = base;
      fresh.registers = Q7460Board::Registers{};
      if (::pwrite(fd_, &fresh, sizeof fresh, 0) != static_cast<ssize_t>(sizeof fresh))
        failure = reason(path, "cannot initialise");
    } else if (status.st_size != static_cast<off_t>(sizeof(File))) {
      failure = path + ": not a shared Q7460 board file";
    }
    if (failure.empty()) {
      // MAP_SHARED, so register writes through registers_ reach every process that maps the file.
      mapping_ = ::mmap(nullptr, sizeof(File), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        failure = reason(path, "cannot map");
      } else {
        File* file = static_cast<File*>(mapping_);
        if (std::memcmp(file->magic, kMagic, sizeof kMagic) != 0) {
          failure = path + ": not a shared Q7460 board file";
        } else if (file->base != base) {
          failure = path + ": shared by a board at another base address";
        } else {
          registers_ = &file->registers;
        }
      }
    }
    set_lock(F_UNLCK);
  }
  if (failure.empty()) return true;
  if (error) *error = failure;
  close();
  return false;
}

void SharedBoard::close() {
  if (mapping_) ::munmap(mapping_, sizeof(File));
  if (fd_ != -1) ::close(fd_);
  mapping_ = nullptr;
  registers_ = nullptr;
  fd_ = -1;
}

void SharedBoard::lock() {
  if (fd_ != -1) set_lock(F_WRLCK);
}

void SharedBoard::unlock() {
  if (fd_ != -1) set_lock(F_UNLCK);
}

}  // namespace hwgatek::sim
