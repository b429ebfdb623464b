// SPDX-License-Identifier: Apache-2.0
// GoogleTest prints a failed check on standard output the moment it fails.
// Tests that capture standard output, to compare what libhwGateK printed,
// would swallow that text: the failure would still count, but what failed
// would be lost, or read back as the library's own output. This listener
// takes the place of the default printer: failures go to standard error,
// every other event to the default printer unchanged.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace hwgatek::test {

class FailuresOnStandardError : public testing::TestEventListener {
 public:
  // Replaces the default printer of `listeners` with one of these.
  static void install(testing::TestEventListeners& listeners) {
    testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    if (printer) listeners.Append(new FailuresOnStandardError(printer));
  }

  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (result.type() == testing::TestPartResult::kSuccess) return;
    std::fprintf(stderr, "%s:%d: %s\n%s\n", result.file_name() ? result.file_name() : "unknown file",
                 result.line_number(), result.skipped() ? "Skipped" : "Failure", result.message());
  }

  using UnitTest = testing::UnitTest;
  using TestSuite = testing::TestSuite;
  using TestInfo = testing::TestInfo;
  void OnTestProgramStart(const UnitTest& u) override { printer_->OnTestProgramStart(u); }
  void OnTestIterationStart(const UnitTest& u, int i) override { printer_->OnTestIterationStart(u, i); }
  void OnEnvironmentsSetUpStart(const UnitTest& u) override { printer_->OnEnvironmentsSetUpStart(u); }
  void OnEnvironmentsSetUpEnd(const UnitTest& u) override { printer_->OnEnvironmentsSetUpEnd(u); }
  void OnTestSuiteStart(const TestSuite& s) override { printer_->OnTestSuiteStart(s); }
  void OnTestCaseStart(const TestSuite& s) override { printer_->OnTestCaseStart(s); }
  void OnTestStart(const TestInfo& t) override { printer_->OnTestStart(t); }
  void OnTestDisabled(const TestInfo& t) override { printer_->OnTestDisabled(t); }
  void OnTestEnd(const TestInfo& t) override { printer_->OnTestEnd(t); }
  void OnTestSuiteEnd(const TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
  void OnTestCaseEnd(const TestSuite& s) override { printer_->OnTestCaseEnd(s); }
  void OnEnvironmentsTearDownStart(const UnitTest& u) override { printer_->OnEnvironmentsTearDownStart(u); }
  void OnEnvironmentsTearDownEnd(const UnitTest& u) override { printer_->OnEnvironmentsTearDownEnd(u); }
  void OnTestIterationEnd(const UnitTest& u, int i) override { printer_->OnTestIterationEnd(u, i); }
  void OnTestProgramEnd(const UnitTest& u) override { printer_->OnTestProgramEnd(u); }

 private:
  explicit FailuresOnStandardError(testing::TestEventListener* printer) : printer_(printer) {}
  std::unique_ptr<testing::TestEventListener> printer_;
};

}  // namespace hwgatek::test
