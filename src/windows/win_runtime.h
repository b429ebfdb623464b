// SPDX-License-Identifier: Apache-2.0
// hwGateK.dll's own small C runtime. The DLL links no C library (it imports
// from KERNEL32.dll alone), so what the shared unit needs of a runtime is
// here: printf onto standard output, written out before it returns, and
// clock.
#pragma once

namespace hwgatek::runtime {

// Binds the standard output stream to the process's standard output and
// takes the start time of clock(). False when the runtime cannot start; the
// DLL then refuses to load.
bool start();

// Ends the runtime: writes out anything left in the standard output stream
// (printf leaves nothing) and lets go of the stream.
void stop();

}  // namespace hwgatek::runtime

// Real time since the runtime started, in whole milliseconds (1000 a
// second), as a 32-bit signed count that wraps after 24.8 days.
extern "C" long clock();
