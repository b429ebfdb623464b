// Every fault the simulated device and board can produce, crossed with every
// operation (the table in faults_by_operation.h): each row's result, exact
// output and open or closed device, and, against the kernel's own list of
// this process's descriptors, that the device keeps its one descriptor (or
// has none) and that nothing leaked.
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
class FaultMatrix : public Library, public testing::WithParamInterface<FaultRow> {};

TEST_P(FaultMatrix, Row) {
  const FaultRow& row = GetParam();
  sim().set_virtual_time(true);
  sim::Q7460Board& board = sim().attach_q7460(kBase);
  set_up_board(board);
  const Descriptors before = open_descriptors_of_process();

  // Every operation but the open starts with the device open.
  int device_fd = -1;
  if (row.op != Op::Open) {
    ASSERT_EQ(ioOpen(), 0);
    const Descriptors opened = added(before, open_descriptors_of_process());
    ASSERT_EQ(opened.size(), 1u);
    device_fd = *opened.begin();
  }

  if (const auto fault = injection(row.injected).fault) sim().arm(*fault, nth_call(*fault, row.op));
  if (row.injected == Injected::StuckBusy) board.set_stuck_busy(true);
  if (row.injected == Injected::NeverBusy) board.set_conversion(0, 0);
  sim().clear_log();

  EXPECT_EQ(run_operation(row.op), row.result);
  const Descriptors after = open_descriptors_of_process();
  const Lines transfers = log();
  EXPECT_EQ(printed(), row.output);

  if (row.op != Op::Open && row.op != Op::Close) {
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

}  // namespace
}  // namespace hwgatek::test
