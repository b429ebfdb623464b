// SPDX-License-Identifier: Apache-2.0
// libhwGateK's entry points, called as native code may call them: with a
// null environment and receiver, which the library never reads.
#pragma once

#include "Tavex_srv_hwGateK.h"

namespace hwgatek::test {

inline jint ioOpen() { return Java_Tavex_srv_hwGateK_ioOpen(nullptr, nullptr); }
inline jint ioClose() { return Java_Tavex_srv_hwGateK_ioClose(nullptr, nullptr); }
inline jint ioReadPort(jint port) { return Java_Tavex_srv_hwGateK_ioReadPort__I(nullptr, nullptr, port); }
inline jint ioReadPort(jint port, jlong extra) {
  return Java_Tavex_srv_hwGateK_ioReadPort__IJ(nullptr, nullptr, port, extra);
}
inline jint ioWritePort(jint port, jbyte byte) {
  return Java_Tavex_srv_hwGateK_ioWritePort__IB(nullptr, nullptr, port, byte);
}
inline jint ioWritePort(jint port, jbyte byte, jlong extra) {
  return Java_Tavex_srv_hwGateK_ioWritePort__IBJ(nullptr, nullptr, port, byte, extra);
}
inline jint ioReadQ7460(jint base, jint channel) {
  return Java_Tavex_srv_hwGateK_ioReadQ7460__II(nullptr, nullptr, base, channel);
}

}  // namespace hwgatek::test
