// SPDX-License-Identifier: Apache-2.0
// The simulated "/dev/port" as files of the process: descriptors onto it
// are served by the simulator (port_files.cpp); the open functions hand
// over the opens that name it (open.cpp).
#pragma once

namespace hwgatek::shim {

bool names_port_device(const char* path);

// Opens the simulated device: a descriptor, or -1 with errno set as the
// kernel would set it.
int open_port_device(int flags);

}  // namespace hwgatek::shim
