// SPDX-License-Identifier: Apache-2.0
// Recognising libhwGateK's own calls by the caller's address: the shim
// serves pauses and clock readings from the simulator only for the library.
#pragma once

namespace hwgatek::shim {

// Whether `caller` lies in libhwGateK's code, as last looked up: a cheap
// range test that never searches the loaded objects.
bool in_library(const void* caller);

// The same, looking the library's range up again first when objects were
// loaded or unloaded since the last look.
bool from_library(const void* caller);

}  // namespace hwgatek::shim
