// SPDX-License-Identifier: Apache-2.0
// What every condition the simulator can produce (each fault of its list,
// and two states of the board) does to every step of the library, as one
// table: the open, the close, a port read, a port write, and each phase of a
// Q7460 read. Each row states the result, the exact output
// and whether the device is open afterwards. The fault matrix plays every
// row; the port and Q7460 tests take their failure cases from it.
//
// Every row assumes the same machine (set_up_board): a Q7460 board at 0x300,
// busy for two status reads after a start, channel 5 holding 0x34, 0x82. A
// port read reads its status register (0x300), a port write writes 0xC3 to
// its control register (0x301), and the analog read is
// ioReadQ7460(0x300, 5).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "entry_points.h"
#include "hwgatek/sim/simulator.h"

namespace hwgatek::test {

// What goes wrong: each fault of the simulator's list (sim/faults.h, one
// enumerator per row there), or a Q7460 board that is stuck busy or never
// busy (the clean board is busy for two status reads).
enum class Condition {
#define HWGATEK_CONDITION_OF_FAULT(fault, name, call, answer, amount, description) fault,
  HWGATEK_SIM_FAULTS(HWGATEK_CONDITION_OF_FAULT)
#undef HWGATEK_CONDITION_OF_FAULT
  StuckBusy, NeverBusy,
};
static_assert(static_cast<std::size_t>(Condition::StuckBusy) == sim::kFaultCount,
              "the faults' conditions are the simulator's enumerators, in its order");

// What the library is doing when it goes wrong: the open, the close, a port
// read, a port write, or a phase of the analog read (the transfers of the
// analog read, in the order the read makes them).
enum class Step {
  Open, Close, ReadPort, WritePort,
  Select, StartPulse, EndPulse, StatusPoll, LowSelect, LowRead, HighSelect, HighRead,
};

enum class State { IsClosed, IsOpen };

inline constexpr jint kBase = 0x300;
inline constexpr jint kChannel = 5;
inline constexpr jint kReading = 0x234 * 5000 / 4096;  // channel 5 holds 0x34, 0x82
inline constexpr jint kStatusPolls = 3;                // busy, busy, idle
inline constexpr jbyte kPortWriteByte = static_cast<jbyte>(0xC3);

inline void set_up_board(sim::Q7460Board& board) {
  board.set_conversion(kStatusPolls - 1, 0);
  board.set_data(kChannel, 0x34, 0x82);
}

// A condition's name, and the simulator's fault when it is one.
struct ConditionRow {
  Condition condition;
  std::string_view name;
  std::optional<sim::Fault> fault;  // none: the board is changed instead
};

// Every fault of the simulator's list, then the board's conditions.
inline constexpr auto kConditions = [] {
  std::array<ConditionRow, sim::kFaultCount + 2> rows{};
  std::size_t i = 0;
  for (const sim::FaultRow& row : sim::kFaults)
    rows[i++] = {static_cast<Condition>(row.fault), row.name, row.fault};
  rows[i++] = {Condition::StuckBusy, "stuck-busy", std::nullopt};
  rows[i++] = {Condition::NeverBusy, "never-busy", std::nullopt};
  return rows;
}();

// Which device call of each kind, counted from the start of the step, the
// step's own transfer is: each transfer positions once, so a seek fault
// names the transfer; read and write faults count reads and writes only.
// `moves` is the kind of byte transfer an analog phase makes (only faults of
// that kind, and seek faults, strike it); every condition strikes the four
// port steps.
struct StepRow {
  Step step;
  const char* name;
  unsigned seek, read, write;
  sim::Call moves;
};

inline constexpr StepRow kSteps[] = {
    {Step::Open, "open", 1, 1, 1, sim::Call::Open},
    {Step::Close, "close", 1, 1, 1, sim::Call::Open},
    {Step::ReadPort, "read port", 1, 1, 1, sim::Call::Read},
    {Step::WritePort, "write port", 1, 1, 1, sim::Call::Write},
    {Step::Select, "select", 1, 1, 1, sim::Call::Write},
    {Step::StartPulse, "start", 2, 1, 2, sim::Call::Write},
    {Step::EndPulse, "end pulse", 3, 1, 3, sim::Call::Write},
    {Step::StatusPoll, "status poll", 4, 1, 1, sim::Call::Read},
    {Step::LowSelect, "low select", 4 + kStatusPolls, 1, 4, sim::Call::Write},
    {Step::LowRead, "low read", 5 + kStatusPolls, 1 + kStatusPolls, 1, sim::Call::Read},
    {Step::HighSelect, "high select", 6 + kStatusPolls, 1, 5, sim::Call::Write},
    {Step::HighRead, "high read", 7 + kStatusPolls, 2 + kStatusPolls, 1, sim::Call::Read},
};

// Rows are found by their key, never by position.
inline const ConditionRow& condition_row(Condition condition) {
  for (const ConditionRow& row : kConditions)
    if (row.condition == condition) return row;
  ADD_FAILURE() << "no row for condition " << static_cast<int>(condition);
  return kConditions[0];
}

inline const StepRow& step_row(Step step) {
  for (const StepRow& row : kSteps)
    if (row.step == step) return row;
  ADD_FAILURE() << "no row for step " << static_cast<int>(step);
  return kSteps[0];
}

inline std::string_view name_of(Condition condition) { return condition_row(condition).name; }
inline std::string_view name_of(Step step) { return step_row(step).name; }

inline bool is_analog_phase(Step step) {
  return step != Step::Open && step != Step::Close && step != Step::ReadPort && step != Step::WritePort;
}

// Whether a fault of the device strikes the step, so that the table needs a
// row for the two.
inline bool strikes(sim::Fault fault, Step step) {
  const sim::Call call = sim::call_of(fault);
  return !is_analog_phase(step) || call == sim::Call::Seek || call == step_row(step).moves;
}

// The device call of the fault's kind that strikes the step's own transfer.
inline unsigned nth_call(sim::Fault fault, Step step) {
  const StepRow& row = step_row(step);
  switch (sim::call_of(fault)) {
    case sim::Call::Seek: return row.seek;
    case sim::Call::Read: return row.read;
    case sim::Call::Write: return row.write;
    case sim::Call::Open: break;
  }
  return 1;
}

// Runs the step: the port operations at their registers, every analog phase
// as the whole analog read.
inline jint run_step(Step step) {
  switch (step) {
    case Step::Open: return ioOpen();
    case Step::Close: return ioClose();
    case Step::ReadPort: return ioReadPort(kBase);
    case Step::WritePort: return ioWritePort(kBase + 1, kPortWriteByte);
    default: return ioReadQ7460(kBase, kChannel);
  }
}

// What a condition does to a step: the result, the exact output, and the
// device open or closed afterwards.
struct MatrixRow {
  Condition condition;
  Step step;
  jint result;
  const char* output;
  State after;
};

// Messages of the port operations and of the analog read's transfers.
inline constexpr const char* kReadSeek = "_read seek error addr=0x0300\n";
inline constexpr const char* kReadMoved = "_read error addr=0x0300\n";
inline constexpr const char* kWriteSeek = "writePort seek error addr=0x0301 byte=C3\n";
inline constexpr const char* kWriteMoved = "writePort write error addr=0x0301 byte=C3\n";
inline constexpr const char* kDataSeek = "_read seek error addr=0x0301\n";
inline constexpr const char* kDataMoved = "_read error addr=0x0301\n";
inline constexpr const char* kTimeout = "Q7460 read channel:5 addr=0300 TIMEOUT\n";
#define HWGATEK_SEEK_W(byte) "writePort seek error addr=0x0301 byte=" byte "\n"
#define HWGATEK_MOVE_W(byte) "writePort write error addr=0x0301 byte=" byte "\n"

namespace fault_rows {
using enum Condition;
using enum Step;
using enum State;

inline constexpr MatrixRow kRows[] = {
    // The open: only a refused open fails, silently, and leaves it closed.
    {OpenEPERM, Open, -1, "", IsClosed},    {OpenENXIO, Open, -1, "", IsClosed},
    {OpenEACCES, Open, -1, "", IsClosed},   {SeekError, Open, 0, "", IsOpen},
    {SeekNegative, Open, 0, "", IsOpen},    {SeekElsewhere, Open, 0, "", IsOpen},
    {ReadNone, Open, 0, "", IsOpen},        {ReadError, Open, 0, "", IsOpen},
    {WriteNone, Open, 0, "", IsOpen},       {WriteError, Open, 0, "", IsOpen},
    {StuckBusy, Open, 0, "", IsOpen},       {NeverBusy, Open, 0, "", IsOpen},
    // The close cannot fail.
    {OpenEPERM, Close, 0, "", IsClosed},    {OpenENXIO, Close, 0, "", IsClosed},
    {OpenEACCES, Close, 0, "", IsClosed},   {SeekError, Close, 0, "", IsClosed},
    {SeekNegative, Close, 0, "", IsClosed}, {SeekElsewhere, Close, 0, "", IsClosed},
    {ReadNone, Close, 0, "", IsClosed},     {ReadError, Close, 0, "", IsClosed},
    {WriteNone, Close, 0, "", IsClosed},    {WriteError, Close, 0, "", IsClosed},
    {StuckBusy, Close, 0, "", IsClosed},    {NeverBusy, Close, 0, "", IsClosed},
    // A port read of the status register: a busy board is data, not a failure.
    // A device positioned elsewhere is a positioning failure (-2), not -3.
    {OpenEPERM, ReadPort, 0x00, "", IsOpen},       {OpenENXIO, ReadPort, 0x00, "", IsOpen},
    {OpenEACCES, ReadPort, 0x00, "", IsOpen},      {SeekError, ReadPort, -2, kReadSeek, IsOpen},
    {SeekNegative, ReadPort, -2, kReadSeek, IsOpen}, {SeekElsewhere, ReadPort, -2, kReadSeek, IsOpen},
    {ReadNone, ReadPort, -3, kReadMoved, IsOpen},  {ReadError, ReadPort, -3, kReadMoved, IsOpen},
    {WriteNone, ReadPort, 0x00, "", IsOpen},       {WriteError, ReadPort, 0x00, "", IsOpen},
    {StuckBusy, ReadPort, 0x40, "", IsOpen},       {NeverBusy, ReadPort, 0x00, "", IsOpen},
    // A port write of 0xC3 to the control register.
    {OpenEPERM, WritePort, 0, "", IsOpen},          {OpenENXIO, WritePort, 0, "", IsOpen},
    {OpenEACCES, WritePort, 0, "", IsOpen},         {SeekError, WritePort, -2, kWriteSeek, IsOpen},
    {SeekNegative, WritePort, -2, kWriteSeek, IsOpen}, {SeekElsewhere, WritePort, -2, kWriteSeek, IsOpen},
    {ReadNone, WritePort, 0, "", IsOpen},           {ReadError, WritePort, 0, "", IsOpen},
    {WriteNone, WritePort, -3, kWriteMoved, IsOpen}, {WriteError, WritePort, -3, kWriteMoved, IsOpen},
    {StuckBusy, WritePort, 0, "", IsOpen},          {NeverBusy, WritePort, 0, "", IsOpen},
    // The analog read: a failing transfer ends it with -1 and its own message.
    {SeekError, Select, -1, HWGATEK_SEEK_W("05"), IsOpen},
    {SeekNegative, Select, -1, HWGATEK_SEEK_W("05"), IsOpen},
    {SeekElsewhere, Select, -1, HWGATEK_SEEK_W("05"), IsOpen},
    {WriteNone, Select, -1, HWGATEK_MOVE_W("05"), IsOpen},
    {WriteError, Select, -1, HWGATEK_MOVE_W("05"), IsOpen},
    {SeekError, StartPulse, -1, HWGATEK_SEEK_W("45"), IsOpen},
    {SeekNegative, StartPulse, -1, HWGATEK_SEEK_W("45"), IsOpen},
    {SeekElsewhere, StartPulse, -1, HWGATEK_SEEK_W("45"), IsOpen},
    {WriteNone, StartPulse, -1, HWGATEK_MOVE_W("45"), IsOpen},
    {WriteError, StartPulse, -1, HWGATEK_MOVE_W("45"), IsOpen},
    {SeekError, EndPulse, -1, HWGATEK_SEEK_W("05"), IsOpen},
    {SeekNegative, EndPulse, -1, HWGATEK_SEEK_W("05"), IsOpen},
    {SeekElsewhere, EndPulse, -1, HWGATEK_SEEK_W("05"), IsOpen},
    {WriteNone, EndPulse, -1, HWGATEK_MOVE_W("05"), IsOpen},
    {WriteError, EndPulse, -1, HWGATEK_MOVE_W("05"), IsOpen},
    {SeekError, StatusPoll, -1, kReadSeek, IsOpen},     {SeekNegative, StatusPoll, -1, kReadSeek, IsOpen},
    {SeekElsewhere, StatusPoll, -1, kReadSeek, IsOpen}, {ReadNone, StatusPoll, -1, kReadMoved, IsOpen},
    {ReadError, StatusPoll, -1, kReadMoved, IsOpen},    {StuckBusy, StatusPoll, -1, kTimeout, IsOpen},
    {NeverBusy, StatusPoll, kReading, "", IsOpen},
    {SeekError, LowSelect, -1, HWGATEK_SEEK_W("25"), IsOpen},
    {SeekNegative, LowSelect, -1, HWGATEK_SEEK_W("25"), IsOpen},
    {SeekElsewhere, LowSelect, -1, HWGATEK_SEEK_W("25"), IsOpen},
    {WriteNone, LowSelect, -1, HWGATEK_MOVE_W("25"), IsOpen},
    {WriteError, LowSelect, -1, HWGATEK_MOVE_W("25"), IsOpen},
    {SeekError, LowRead, -1, kDataSeek, IsOpen},        {SeekNegative, LowRead, -1, kDataSeek, IsOpen},
    {SeekElsewhere, LowRead, -1, kDataSeek, IsOpen},    {ReadNone, LowRead, -1, kDataMoved, IsOpen},
    {ReadError, LowRead, -1, kDataMoved, IsOpen},
    {SeekError, HighSelect, -1, HWGATEK_SEEK_W("15"), IsOpen},
    {SeekNegative, HighSelect, -1, HWGATEK_SEEK_W("15"), IsOpen},
    {SeekElsewhere, HighSelect, -1, HWGATEK_SEEK_W("15"), IsOpen},
    {WriteNone, HighSelect, -1, HWGATEK_MOVE_W("15"), IsOpen},
    {WriteError, HighSelect, -1, HWGATEK_MOVE_W("15"), IsOpen},
    {SeekError, HighRead, -1, kDataSeek, IsOpen},       {SeekNegative, HighRead, -1, kDataSeek, IsOpen},
    {SeekElsewhere, HighRead, -1, kDataSeek, IsOpen},   {ReadNone, HighRead, -1, kDataMoved, IsOpen},
    {ReadError, HighRead, -1, kDataMoved, IsOpen},
};
}  // namespace fault_rows

#undef HWGATEK_SEEK_W
#undef HWGATEK_MOVE_W

using fault_rows::kRows;

// A row as a test's name ("seek_error_x_status_poll") and as GoogleTest
// prints a parameter ("seek-error x status poll").
inline std::string row_name(const testing::TestParamInfo<MatrixRow>& info) {
  std::string name = std::string(name_of(info.param.condition)) + " x " + std::string(name_of(info.param.step));
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

inline void PrintTo(const MatrixRow& row, std::ostream* out) {
  *out << name_of(row.condition) << " x " << name_of(row.step);
}

// The table's row for a condition and a step.
inline const MatrixRow& matrix_row(Condition condition, Step step) {
  for (const MatrixRow& row : kRows)
    if (row.condition == condition && row.step == step) return row;
  ADD_FAILURE() << "no row for " << name_of(condition) << " x " << name_of(step);
  return kRows[0];
}

}  // namespace hwgatek::test
