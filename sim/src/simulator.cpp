// SPDX-License-Identifier: Apache-2.0
#include "hwgatek/sim/simulator.h"

#include "hwgatek/sim/guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace hwgatek::sim {
namespace {

// Sink for the transfer log: context is the LogFile handed to set_sink, and each line gets that
// file's prefix, which is a process id only when the board is shared.
void write_log_line(void* context, const std::string& line) {
  const auto& file = *static_cast<const Simulator::LogFile*>(context);
  std::string text = file.prefix + line + "\n";
  // One write per line, O_APPEND: lines from several processes stay whole.
  [[maybe_unused]] const auto written = ::write(file.fd, text.data(), text.size());
}

}  // namespace

// Built on the first call, under the language's thread-safe static initialisation, and returned to
// every later caller.
Simulator& Simulator::instance() {
  static Simulator simulator;
  return simulator;
}

Simulator::Simulator() { reset(); }

// Guards nest on one thread, as configure calls reset, share_board and attach_q7460; lock_depth_
// lets only the outermost take the file lock, so an inner guard's end cannot release a lock the
// outer one still needs.
Simulator::Guard::Guard(const Simulator& sim) : sim_(sim), mutex_(sim.mutex_) {
  if (sim_.lock_depth_++ == 0) sim_.shared_.lock();
}

// The body runs before the mutex_ member is destroyed, so the file lock is given up while the
// mutex is still held.
Simulator::Guard::~Guard() {
  if (--sim_.lock_depth_ == 0) sim_.shared_.unlock();
}

Simulator::Guard Simulator::lock() const { return Guard(*this); }

// The log keeps up to 1 << 20 = 1048576 events; the board is rebuilt at 0x300 but left off the
// port space until attach_q7460.
void Simulator::reset() {
  auto guard = lock();
  clock_.set_virtual(false);
  ports_.clear();
  faults_.clear();
  log_.clear();
  log_.set_limit(1u << 20);
  log_.set_sink(nullptr, nullptr);
  // Closed before LogFile{} overwrites the descriptor, which would otherwise stay open.
  if (log_file_.fd != -1) ::close(log_file_.fd);
  log_file_ = LogFile{};
  device_.set_privileged(true);
  device_.set_present(true);
  board_ = Q7460Board{0x300, clock_};
  board_attached_ = false;
  // Done under this guard; when the guard ends, unlock finds no descriptor and does nothing.
  shared_.close();
  clock_reads_ = 0;
  clock_id_count_ = 0;
}

// An empty variable counts as unset, as in configure_from_file.
bool Simulator::configure_from_environment(std::string* error) {
  return configure([](const char* name) -> const char* {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
  }, error);
}

// Starts from reset, so nothing from an earlier configuration remains; a failure after the
// settings are read leaves the steps before it applied.
bool Simulator::configure(const Lookup& lookup, std::string* error) {
  auto guard = lock();
  reset();
  // A program configured from the environment cannot read the log in memory
  // (HWGATEK_SIM_LOG writes it to a file instead): keep none, so that long
  // runs stay the same size.
  log_.set_limit(0);
  Settings settings;
  if (!read_settings(lookup, settings, error)) return false;

  if (settings.privileged) device_.set_privileged(*settings.privileged);
  if (settings.device_present) device_.set_present(*settings.device_present);
  if (settings.virtual_time) clock_.set_virtual(*settings.virtual_time);
  for (const auto& [port, byte] : settings.ports) ports_.set(port, byte);
  if (settings.board) {
    Q7460Board& board = attach_q7460(settings.board_base);
    for (int channel = 0; channel < Q7460Board::kChannels; ++channel)
      board.set_millivolts(channel, settings.millivolts[static_cast<std::size_t>(channel)]);
    // Applied after the millivolts, so the data call comes last for a channel that both set.
    for (const Settings::Data& data : settings.data) board.set_data(data.channel, data.low, data.high);
    switch (settings.conversion) {
      case Settings::Conversion::Board: break;
      case Settings::Conversion::Stuck: board.set_stuck_busy(true); break;
      case Settings::Conversion::Reads:
        // set_conversion takes a number of busy status reads, then microseconds; only one of the
        // two is given here.
        board.set_conversion(static_cast<unsigned>(settings.conversion_amount), 0);
        break;
      case Settings::Conversion::Microseconds: board.set_conversion(0, settings.conversion_amount); break;
    }
  }
  faults_ = settings.faults;

  // Shared only after the board and its conversion are set, because share_board refuses a missing
  // board, or one timed in microseconds under virtual time.
  if (!settings.shared.empty() && !share_board(settings.shared, error)) return false;
  if (!settings.log.empty()) {
    log_file_.fd = ::open(settings.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_file_.fd == -1) {
      if (error) *error = not_understood("HWGATEK_SIM_LOG", settings.log.c_str());
      return false;
    }
    // The process id tells apart the lines of the processes that may append to one log while
    // sharing a board.
    if (shared_.is_open()) log_file_.prefix = std::to_string(::getpid()) + " ";
    log_.set_sink(write_log_line, &log_file_);
  }
  return true;
}

bool Simulator::share_board(const std::string& path, std::string* error) {
  auto guard = lock();
  if (!board_attached_) {
    if (error) *error = "HWGATEK_SIM_SHARED: there is no board to share";
    return false;
  }
  // Each process has its own virtual clock: a conversion timed by it would
  // end at a different moment in each.
  if (clock_.is_virtual() && board_.timed_conversion()) {
    if (error) *error = "HWGATEK_SIM_SHARED: with virtual time, a shared board's conversion is counted in reads";
    return false;
  }
  std::string why;
  if (!shared_.open(path, board_.base(), &why)) {
    if (error) *error = "HWGATEK_SIM_SHARED: " + why;
    return false;
  }
  board_.share_registers(shared_.registers());
  return true;
}

// Reads the whole file and splits it at each newline; blank lines are skipped, and any other line
// without '=' fails the whole call, naming the line.
bool Simulator::configure_from_file(const char* path, std::string* error) {
  std::FILE* file = std::fopen(path, "re");
  if (!file) {
    if (error) *error = std::string(path) + ": cannot read the scenario";
    return false;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  std::vector<std::pair<std::string, std::string>> settings;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    // A last line with no newline is still taken.
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    const auto equals = line.find('=');
    if (line.empty()) continue;
    if (equals == std::string_view::npos) {
      if (error) *error = std::string(path) + ": not NAME=VALUE: '" + std::string(line) + "'";
      return false;
    }
    // Split at the first '=': "A=b=c" gives name A and value b=c.
    settings.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  // The file's settings stand in for the whole environment.
  return configure([&settings](const char* name) -> const char* {
    // The first entry with that name and a non-empty value wins: "A=" then "A=1" gives 1, and
    // "A=1" then "A=2" gives 1.
    for (const auto& [key, value] : settings)
      if (key == name && !value.empty()) return value.c_str();
    return nullptr;
  }, error);
}

void Simulator::set_privileged(bool privileged) {
  auto guard = lock();
  device_.set_privileged(privileged);
}

void Simulator::set_device_present(bool present) {
  auto guard = lock();
  device_.set_present(present);
}

void Simulator::set_virtual_time(bool on) {
  auto guard = lock();
  clock_.set_virtual(on);
}

void Simulator::advance_time(std::uint64_t us) {
  auto guard = lock();
  clock_.advance(us);
}

std::uint64_t Simulator::now_us() const {
  auto guard = lock();
  return clock_.now_us();
}

// detach_q7460 first also closes any shared file, so a new board never starts on the old mapping;
// the reference returned is to the member board_.
Q7460Board& Simulator::attach_q7460(std::uint16_t base) {
  auto guard = lock();
  detach_q7460();
  board_ = Q7460Board{base, clock_};
  ports_.attach(board_);
  board_attached_ = true;
  return board_;
}

void Simulator::detach_q7460() {
  auto guard = lock();
  // The board gives up the mapped registers before shared_.close() unmaps them.
  board_.share_registers(nullptr);
  shared_.close();
  ports_.detach_all();
  board_attached_ = false;
}

void Simulator::set_port(std::uint16_t port, std::uint8_t value) {
  auto guard = lock();
  ports_.set(port, value);
}

std::uint8_t Simulator::port(std::uint16_t port) const {
  auto guard = lock();
  return ports_.latch(port);
}

void Simulator::arm(Fault fault, unsigned nth, bool and_after) {
  auto guard = lock();
  faults_.arm(fault, nth, and_after);
}

void Simulator::clear_faults() {
  auto guard = lock();
  faults_.clear();
}

std::vector<std::string> Simulator::log_lines() const {
  auto guard = lock();
  return log_.lines();
}

std::vector<Event> Simulator::log_events() const {
  auto guard = lock();
  return log_.events();
}

void Simulator::clear_log() {
  auto guard = lock();
  log_.clear();
}

void Simulator::set_log_limit(std::size_t limit) {
  auto guard = lock();
  log_.set_limit(limit);
}

std::uint64_t Simulator::library_clock_reads() const {
  auto guard = lock();
  return clock_reads_;
}

std::vector<int> Simulator::library_clock_ids() const {
  auto guard = lock();
  // Copies only the ids recorded so far.
  return std::vector<int>(clock_ids_.begin(), clock_ids_.begin() + static_cast<std::ptrdiff_t>(clock_id_count_));
}

// Counts every read but lists each clock id once; ids beyond the capacity of clock_ids_ are
// counted and not listed. It takes no guard of its own.
void Simulator::note_clock_read(int clock_id) {
  ++clock_reads_;
  for (std::size_t i = 0; i < clock_id_count_; ++i)
    if (clock_ids_[i] == clock_id) return;
  if (clock_id_count_ < clock_ids_.size()) clock_ids_[clock_id_count_++] = clock_id;
}

int Simulator::open_descriptors() const {
  auto guard = lock();
  return open_descriptors_;
}

bool Simulator::in_place() { return simulator_in_place(); }

}  // namespace hwgatek::sim
