// SPDX-License-Identifier: Apache-2.0
// Faults the simulated port device can be made to answer with, each armed
// for a chosen operation of its kind: the nth one from the moment it is
// armed, and optionally every one after it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one list of faults: adding a fault is adding a row here. The tests'
// fault table and the fuzzer go through every row.
//   enumerator, name as the environment spells it, the system call it
//   strikes, what that call then answers (Answer below, and its amount), and
//   what it stands for.
#define HWGATEK_SIM_FAULTS(ROW)                                                        \
  ROW(OpenEPERM, "open-eperm", Open, Errno, EPERM, "open refused: no privilege")        \
  ROW(OpenENXIO, "open-enxio", Open, Errno, ENXIO, "open refused: no port device in this kernel") \
  ROW(OpenEACCES, "open-eacces", Open, Errno, EACCES, "open refused: file permissions") \
  ROW(SeekError, "seek-error", Seek, Errno, EINVAL, "lseek fails: -1, EINVAL")          \
  ROW(SeekNegative, "seek-negative", Seek, Fixed, -0x10000, "lseek answers a negative position") \
  ROW(SeekElsewhere, "seek-elsewhere", Seek, AskedPlus, 1, "lseek answers another position (the one asked for + 1)") \
  ROW(ReadNone, "read-none", Read, Fixed, 0, "read moves no byte (0)")                  \
  ROW(ReadError, "read-error", Read, Errno, EIO, "read fails: -1, EIO")                 \
  ROW(WriteNone, "write-none", Write, Fixed, 0, "write moves no byte (0)")              \
  ROW(WriteError, "write-error", Write, Errno, EIO, "write fails: -1, EIO")

namespace hwgatek::sim {

enum class Fault : std::uint8_t {
#define HWGATEK_SIM_FAULT_ENUMERATOR(fault, name, call, answer, amount, description) fault,
  HWGATEK_SIM_FAULTS(HWGATEK_SIM_FAULT_ENUMERATOR)
#undef HWGATEK_SIM_FAULT_ENUMERATOR
};

// The system call of the device a fault strikes.
enum class Call : std::uint8_t { Open, Seek, Read, Write };

// What the struck call answers: a negative errno (Errno, amount the errno),
// a fixed value (Fixed, amount the value), or the position asked for plus
// the amount (AskedPlus, lseek only).
enum class Answer : std::uint8_t { Errno, Fixed, AskedPlus };

struct FaultRow {
  Fault fault;
  std::string_view name;
  Call call;
  Answer answer;
  std::int64_t amount;
  std::string_view description;
};

inline constexpr FaultRow kFaults[] = {
#define HWGATEK_SIM_FAULT_ROW(fault, name, call, answer, amount, description) \
  {Fault::fault, name, Call::call, Answer::answer, amount, description},
    HWGATEK_SIM_FAULTS(HWGATEK_SIM_FAULT_ROW)
#undef HWGATEK_SIM_FAULT_ROW
};

inline constexpr std::size_t kFaultCount = std::size(kFaults);

// The row of a fault (rows follow the enumerators' order).
constexpr const FaultRow& row_of(Fault fault) { return kFaults[static_cast<std::size_t>(fault)]; }
constexpr Call call_of(Fault fault) { return row_of(fault).call; }

// What the call struck by `fault` answers; `asked` is the position an lseek
// was asked for.
constexpr std::int64_t answer_of(Fault fault, std::int64_t asked = 0) {
  const FaultRow& row = row_of(fault);
  switch (row.answer) {
    case Answer::Errno: return -row.amount;
    case Answer::Fixed: return row.amount;
    case Answer::AskedPlus: return asked + row.amount;
  }
  return 0;
}

// Names as the environment spells them: "open-eperm", "seek-elsewhere", ...
constexpr std::string_view name_of(Fault fault) { return row_of(fault).name; }
std::optional<Fault> fault_named(std::string_view name);

class Faults {
 public:
  // Fires on the nth operation of the fault's kind counted from now
  // (nth = 1: the very next one); with `and_after`, on every one after it.
  void arm(Fault fault, unsigned nth = 1, bool and_after = false);
  // Fires on every `period`th operation of its kind, for ever.
  void arm_every(Fault fault, unsigned period);
  void clear() { armed_.clear(); }
  bool empty() const { return armed_.empty(); }

  // Called once for every call of the device: the fault that fires on it,
  // if any. Every armed fault of that kind of call counts the call.
  std::optional<Fault> on(Call call);

  // Arms a list such as "read-none@3,seek-elsewhere@2+,open-eperm,read-error%97":
  // a name, then optionally @N (the nth operation) and + (and every one
  // after), or %N (every nth operation, for ever).
  // Returns false, arming nothing, if any item does not parse.
  bool arm_from_list(std::string_view list);

 private:
  struct Armed {
    Fault fault;
    unsigned countdown;  // operations still to let pass
    bool and_after;
    unsigned period = 0;  // fires again after this many operations; 0: no
  };
  std::vector<Armed> armed_;
};

}  // namespace hwgatek::sim
