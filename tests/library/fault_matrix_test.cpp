// SPDX-License-Identifier: Apache-2.0
// Every fault the simulated device and board can produce, crossed with every
// step of the library (the table in faults_by_operation.h): each row's result, exact
// output and open or closed device, and, against the kernel's own list of
// this process's descriptors, that the device keeps its one descriptor (or
// has none) and that nothing leaked.
#include <algorithm>
#include <iterator>

#include "faults_by_operation.h"
#include "library_fixture.h"
#include "process_descriptors.h"

namespace hwgatek::test {
namespace {

int opens_and_closes(const Lines& transfers) {
  int count = 0;
  for (const auto& line : transfers) count += line.rfind("open", 0) == 0 || line == "close";
  return count;
}

// One test per row, named after it: a failing row says which it is, and
// the other rows still run.
class FaultMatrix : public Library, public testing::WithParamInterface<MatrixRow> {};

TEST_P(FaultMatrix, Row) {
  const MatrixRow& row = GetParam();
  sim().set_virtual_time(true);
  sim::Q7460Board& board = sim().attach_q7460(kBase);
  set_up_board(board);
  const Descriptors before = open_descriptors_of_process();

  // Every operation but the open starts with the device open.
  int device_fd = -1;
  if (row.step != Step::Open) {
    ASSERT_EQ(ioOpen(), 0);
    const Descriptors opened = added(before, open_descriptors_of_process());
    ASSERT_EQ(opened.size(), 1u);
    device_fd = *opened.begin();
  }

  if (const auto fault = condition_row(row.condition).fault) sim().arm(*fault, nth_call(*fault, row.step));
  if (row.condition == Condition::StuckBusy) board.set_stuck_busy(true);
  if (row.condition == Condition::NeverBusy) board.set_conversion(0, 0);
  sim().clear_log();

  EXPECT_EQ(run_step(row.step), row.result);
  const Descriptors after = open_descriptors_of_process();
  const Lines transfers = log();
  EXPECT_EQ(printed(), row.output);

  if (row.step != Step::Open && row.step != Step::Close) {
    EXPECT_EQ(opens_and_closes(transfers), 0) << "a transfer neither opens nor closes";
  }
  EXPECT_EQ(sim().open_descriptors(), row.after == State::IsOpen ? 1 : 0);
  if (row.after == State::IsClosed) {
    EXPECT_EQ(after, before);
  } else if (device_fd != -1) {
    Descriptors expected = before;
    expected.insert(device_fd);
    EXPECT_EQ(after, expected) << "the device keeps its descriptor, and only that one";
  } else {
    EXPECT_EQ(added(before, after).size(), 1u) << "the open takes exactly one descriptor";
  }

  EXPECT_EQ(ioClose(), 0);
  EXPECT_EQ(open_descriptors_of_process(), before) << "a descriptor leaked";
}

INSTANTIATE_TEST_SUITE_P(EveryFaultAndOperation, FaultMatrix, testing::ValuesIn(kRows), row_name);

// The table covers the simulator's whole fault list: a fault added there
// fails here, naming each row still to be written, until the table says
// what it does to every step it strikes.
TEST(FaultMatrixTable, HasARowForEveryFaultOfTheSimulatorAndEveryStepItStrikes) {
  for (const sim::FaultRow& fault : sim::kFaults) {
    for (const StepRow& step : kSteps) {
      if (!strikes(fault.fault, step.step)) continue;
      const bool found = std::any_of(std::begin(kRows), std::end(kRows), [&](const MatrixRow& row) {
        return row.condition == static_cast<Condition>(fault.fault) && row.step == step.step;
      });
      EXPECT_TRUE(found) << "no row for " << fault.name << " x " << step.name;
    }
  }
}

}  // namespace
}  // namespace hwgatek::test
