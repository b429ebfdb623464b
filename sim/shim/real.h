// SPDX-License-Identifier: Apache-2.0
// The C library's own functions, found behind the shim (RTLD_NEXT): what a
// call the shim does not serve is passed on to.
#pragma once

#include <dlfcn.h>

namespace hwgatek::shim {

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace hwgatek::shim

// `real`: the C library's function of the same name, looked up once.
#define HWGATEK_REAL(name) static auto* const real = ::hwgatek::shim::next<decltype(::name)>(#name)
