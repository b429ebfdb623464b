// What every fault the simulator can inject does to every operation of the
// library, as one table: the open, the close, a port read, a port write, and
// each phase of a Q7460 read. Each row states the result, the exact output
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

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include "entry_points.h"
#include "hwgatek/sim/simulator.h"

namespace hwgatek::test {

// What is injected: a fault of the port device, or a Q7460 board that is
// stuck busy or never busy (the clean board is busy for two status reads).
enum class Injected {
  OpenEPERM, OpenENXIO, OpenEACCES,
  SeekError, SeekNegative, SeekElsewhere,
  ReadNone, ReadError, WriteNone, WriteError,
  StuckBusy, NeverBusy,
};

// Operations. The analog phases are the transfers of the analog read in the
// order the read makes them.
enum class Op {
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

struct Injection {
  Injected injected;
  const char* name;
  std::optional<sim::Fault> fault;  // none: the board is changed instead
};

inline constexpr Injection kInjections[] = {
    {Injected::OpenEPERM, "open-eperm", sim::Fault::OpenEPERM},
    {Injected::OpenENXIO, "open-enxio", sim::Fault::OpenENXIO},
    {Injected::OpenEACCES, "open-eacces", sim::Fault::OpenEACCES},
    {Injected::SeekError, "seek-error", sim::Fault::SeekError},
    {Injected::SeekNegative, "seek-negative", sim::Fault::SeekNegative},
    {Injected::SeekElsewhere, "seek-elsewhere", sim::Fault::SeekElsewhere},
    {Injected::ReadNone, "read-none", sim::Fault::ReadNone},
    {Injected::ReadError, "read-error", sim::Fault::ReadError},
    {Injected::WriteNone, "write-none", sim::Fault::WriteNone},
    {Injected::WriteError, "write-error", sim::Fault::WriteError},
    {Injected::StuckBusy, "stuck-busy", std::nullopt},
    {Injected::NeverBusy, "never-busy", std::nullopt},
};

// Which call of each kind, counted from the start of the operation, the
// operation's own transfer is: each transfer positions once, so a seek
// fault names the transfer; read and write faults count reads and writes
// only.
struct Operation {
  Op op;
  const char* name;
  unsigned seek, read, write;
};

inline constexpr Operation kOperations[] = {
    {Op::Open, "open", 1, 1, 1},
    {Op::Close, "close", 1, 1, 1},
    {Op::ReadPort, "read port", 1, 1, 1},
    {Op::WritePort, "write port", 1, 1, 1},
    {Op::Select, "select", 1, 1, 1},
    {Op::StartPulse, "start", 2, 1, 2},
    {Op::EndPulse, "end pulse", 3, 1, 3},
    {Op::StatusPoll, "status poll", 4, 1, 1},
    {Op::LowSelect, "low select", 4 + kStatusPolls, 1, 4},
    {Op::LowRead, "low read", 5 + kStatusPolls, 1 + kStatusPolls, 1},
    {Op::HighSelect, "high select", 6 + kStatusPolls, 1, 5},
    {Op::HighRead, "high read", 7 + kStatusPolls, 2 + kStatusPolls, 1},
};

// Rows are found by their key, never by position.
inline const Injection& injection(Injected injected) {
  for (const Injection& row : kInjections)
    if (row.injected == injected) return row;
  ADD_FAILURE() << "no row for injection " << static_cast<int>(injected);
  return kInjections[0];
}

inline const Operation& operation(Op op) {
  for (const Operation& row : kOperations)
    if (row.op == op) return row;
  ADD_FAILURE() << "no row for operation " << static_cast<int>(op);
  return kOperations[0];
}

inline const char* name_of(Injected injected) { return injection(injected).name; }
inline const char* name_of(Op op) { return operation(op).name; }

inline bool is_analog_phase(Op op) {
  return op != Op::Open && op != Op::Close && op != Op::ReadPort && op != Op::WritePort;
}

// The call of the fault's kind that strikes the operation's own transfer.
inline unsigned nth_call(sim::Fault fault, Op op) {
  const Operation& row = operation(op);
  switch (sim::operation_of(fault)) {
    case sim::Operation::Seek: return row.seek;
    case sim::Operation::Read: return row.read;
    case sim::Operation::Write: return row.write;
    case sim::Operation::Open: break;
  }
  return 1;
}

// Runs the operation: the port operations at their registers, every analog
// phase as the whole analog read.
inline jint run_operation(Op op) {
  switch (op) {
    case Op::Open: return ioOpen();
    case Op::Close: return ioClose();
    case Op::ReadPort: return ioReadPort(kBase);
    case Op::WritePort: return ioWritePort(kBase + 1, kPortWriteByte);
    default: return ioReadQ7460(kBase, kChannel);
  }
}

struct FaultRow {
  Injected injected;
  Op op;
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
using enum Injected;
using enum Op;
using enum State;

inline constexpr FaultRow kRows[] = {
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
inline std::string row_name(const testing::TestParamInfo<FaultRow>& info) {
  std::string name = std::string(name_of(info.param.injected)) + " x " + name_of(info.param.op);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

inline void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << name_of(row.injected) << " x " << name_of(row.op);
}

// The table's row for an injection and an operation.
inline const FaultRow& fault_row(Injected injected, Op op) {
  for (const FaultRow& row : kRows)
    if (row.injected == injected && row.op == op) return row;
  ADD_FAILURE() << "no row for " << name_of(injected) << " x " << name_of(op);
  return kRows[0];
}

}  // namespace hwgatek::test
