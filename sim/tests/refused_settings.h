// SPDX-License-Identifier: Apache-2.0
// Values of the HWGATEK_SIM_* variables that are refused, malformed or out
// of range: each is named in the error, "NAME: cannot understand 'VALUE'".
// The settings test reads them; the shim test gives them to the simulator
// through the environment.
#pragma once

#include <utility>

namespace hwgatek::sim {

inline constexpr std::pair<const char*, const char*> kRefusedSettings[] = {
    {"HWGATEK_SIM_PRIVILEGED", "yes"},
    {"HWGATEK_SIM_DEVICE", "2"},
    {"HWGATEK_SIM_TIME", "fast"},
    {"HWGATEK_SIM_PORTS", "0x10000=1"},
    {"HWGATEK_SIM_PORTS", "0x80"},
    {"HWGATEK_SIM_PORTS", "0x80=-1"},
    {"HWGATEK_SIM_PORTS", "0x80=0x100"},
    {"HWGATEK_SIM_PORTS", "0x=1"},
    {"HWGATEK_SIM_Q7460", "0x1FFFF"},
    {"HWGATEK_SIM_Q7460", "-1"},
    {"HWGATEK_SIM_Q7460", "0x300 "},
    {"HWGATEK_SIM_Q7460_MV", "16=100"},
    {"HWGATEK_SIM_Q7460_MV", "-1=100"},
    {"HWGATEK_SIM_Q7460_MV", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"},
    {"HWGATEK_SIM_Q7460_DATA", "1=0x100:0"},
    {"HWGATEK_SIM_Q7460_DATA", "1=2"},
    {"HWGATEK_SIM_Q7460_DATA", "16=0:0"},
    {"HWGATEK_SIM_Q7460_CONVERSION", "soon"},
    {"HWGATEK_SIM_Q7460_CONVERSION", "reads:-1"},
    {"HWGATEK_SIM_Q7460_CONVERSION", "us:"},
    {"HWGATEK_SIM_FAULTS", "read-none@0"},
    {"HWGATEK_SIM_FAULTS", "no-such-fault"},
};

}  // namespace hwgatek::sim
