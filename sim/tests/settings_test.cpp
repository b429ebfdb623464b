// SPDX-License-Identifier: Apache-2.0
// Reading the HWGATEK_SIM_* variables into settings, from a table of
// variables: what each accepted value sets, and each malformed or
// out-of-range value refused by name with its own text.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "hwgatek/sim/settings.h"
#include "refused_settings.h"

namespace hwgatek::sim {
namespace {

using Variables = std::map<std::string, std::string>;

// The settings the variables give, or the error.
struct Read {
  // True when read_settings accepted every variable it read.
  bool ok;
  Settings settings;
  std::string error;
};

// Looks names up in the map, treating an empty value as unset, as the simulator's environment
// lookup does.
Read read(const Variables& variables) {
  Read result;
  result.ok = read_settings(
      [&](const char* name) -> const char* {
        const auto it = variables.find(name);
        return it == variables.end() || it->second.empty() ? nullptr : it->second.c_str();
      },
      result.settings, &result.error);
  return result;
}

TEST(Settings, NoVariablesLeaveEverythingAsResetLeavesIt) {
  const Read r = read({});
  ASSERT_TRUE(r.ok) << r.error;
  // Each converts to true when set, even to false, so this checks that none of the three is set at
  // all.
  EXPECT_FALSE(r.settings.privileged || r.settings.device_present || r.settings.virtual_time);
  EXPECT_TRUE(r.settings.ports.empty());
  // With no variables a board is still configured, at 0x300, and channel 2 starts at 2500 mV.
  EXPECT_TRUE(r.settings.board);
  EXPECT_EQ(r.settings.board_base, 0x300);
  EXPECT_EQ(r.settings.millivolts[2], 2500);
  EXPECT_EQ(r.settings.conversion, Settings::Conversion::Board);
  EXPECT_TRUE(r.settings.faults.empty());
  EXPECT_TRUE(r.settings.shared.empty() && r.settings.log.empty());
}

TEST(Settings, AcceptedValues) {
  struct Case {
    Variables variables;
    std::function<bool(const Settings&)> holds;
    const char* what;
  };
  const Case cases[] = {
      {{{"HWGATEK_SIM_PRIVILEGED", "0"}}, [](const Settings& s) { return s.privileged == false; }, "unprivileged"},
      {{{"HWGATEK_SIM_DEVICE", "1"}}, [](const Settings& s) { return s.device_present == true; }, "device"},
      {{{"HWGATEK_SIM_TIME", "virtual"}}, [](const Settings& s) { return s.virtual_time == true; }, "virtual"},
      {{{"HWGATEK_SIM_TIME", ""}}, [](const Settings& s) { return !s.virtual_time; }, "empty is unset"},
      {{{"HWGATEK_SIM_PORTS", "0x80=0x12,,129=255"}},
       [](const Settings& s) {
         return s.ports == std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x80, 0x12}, {129, 255}};
       },
       "ports, empty item skipped"},
      {{{"HWGATEK_SIM_Q7460", "0xFFFF"}}, [](const Settings& s) { return s.board_base == 0xFFFF; }, "base"},
      {{{"HWGATEK_SIM_Q7460", "none"}, {"HWGATEK_SIM_Q7460_MV", "bad"}},
       [](const Settings& s) { return !s.board; },
       "no board: its own variables are not read"},
      {{{"HWGATEK_SIM_Q7460_MV", "100,-200,5=2500,-4998"}},
       [](const Settings& s) {
         return s.millivolts[0] == 100 && s.millivolts[1] == -200 && s.millivolts[5] == 2500 &&
                s.millivolts[6] == -4998 && s.millivolts[2] == 2500;
       },
       "millivolts in order and by channel"},
      {{{"HWGATEK_SIM_Q7460_DATA", "15=0xFF:0x7F"}},
       [](const Settings& s) {
         return s.data.size() == 1 && s.data[0].channel == 15 && s.data[0].low == 0xFF && s.data[0].high == 0x7F;
       },
       "data"},
      {{{"HWGATEK_SIM_Q7460_CONVERSION", "stuck"}},
       [](const Settings& s) { return s.conversion == Settings::Conversion::Stuck; }, "stuck"},
      {{{"HWGATEK_SIM_Q7460_CONVERSION", "reads:0"}},
       [](const Settings& s) { return s.conversion == Settings::Conversion::Reads && s.conversion_amount == 0; },
       "reads"},
      {{{"HWGATEK_SIM_Q7460_CONVERSION", "us:0x10"}},
       [](const Settings& s) {
         return s.conversion == Settings::Conversion::Microseconds && s.conversion_amount == 16;
       },
       "microseconds"},
      {{{"HWGATEK_SIM_FAULTS", "read-none@2,seek-elsewhere%3"}},
       [](const Settings& s) { return !s.faults.empty(); }, "faults"},
      {{{"HWGATEK_SIM_SHARED", "/tmp/b"}, {"HWGATEK_SIM_LOG", "/tmp/l"}},
       [](const Settings& s) { return s.shared == "/tmp/b" && s.log == "/tmp/l"; }, "paths"},
  };
  for (const Case& c : cases) {
    const Read r = read(c.variables);
    // Success is checked too, so a predicate that holds on default settings cannot pass a refused
    // read.
    EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_TRUE(c.holds(r.settings)) << c.what;
  }
}

TEST(Settings, MalformedAndOutOfRangeValuesAreRefusedByName) {
  // Each refused value gives exactly the text NAME: cannot understand 'VALUE', quoting the value
  // as given.
  for (const auto& [name, value] : kRefusedSettings) {
    const Read r = read({{name, value}});
    EXPECT_FALSE(r.ok) << name << "=" << value;
    EXPECT_EQ(r.error, std::string(name) + ": cannot understand '" + value + "'");
  }
}

TEST(Settings, TheFirstRefusedVariableInReadingOrderIsNamed) {
  // TIME is named though FAULTS sorts first in the map: the order is read_settings' own, since the
  // lookup goes by name.
  const Read r = read({{"HWGATEK_SIM_FAULTS", "bad"}, {"HWGATEK_SIM_TIME", "bad"}});
  EXPECT_EQ(r.error, "HWGATEK_SIM_TIME: cannot understand 'bad'");
}

}  // namespace
}  // namespace hwgatek::sim
