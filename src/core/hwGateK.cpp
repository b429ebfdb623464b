// SPDX-License-Identifier: Apache-2.0
// The seven JNI entry points of Tavex.srv.hwGateK, shared by both
// deliverables.
//
// The entry points do no work of their own: they hand the Java arguments to
// the backend's port access operations or to the Q7460 read (q7460.h) and
// return the result unchanged. The environment pointer and the receiver are
// never read, so native callers may pass null for both; no JNI function is
// called.
#include "Tavex_srv_hwGateK.h"
#include "port_access.h"
#include "q7460.h"

extern "C" {

JNIEXPORT jint JNICALL Java_Tavex_srv_hwGateK_ioOpen(JNIEnv*, jclass) {
  return hwgatek::open_ports();
}

JNIEXPORT jint JNICALL Java_Tavex_srv_hwGateK_ioClose(JNIEnv*, jclass) {
  return hwgatek::close_ports();
}

JNIEXPORT jint JNICALL Java_Tavex_srv_hwGateK_ioReadPort__I(JNIEnv*, jclass, jint port) {
  return hwgatek::_read(port);
}

// The long argument is accepted and never read.
JNIEXPORT jint JNICALL Java_Tavex_srv_hwGateK_ioReadPort__IJ(JNIEnv*, jclass, jint port, jlong) {
  return hwgatek::_read(port);
}

JNIEXPORT jint JNICALL Java_Tavex_srv_hwGateK_ioWritePort__IB(JNIEnv*, jclass, jint port,
                                                              jbyte byte) {
  return hwgatek::_write(byte, port);
}

// The long argument is accepted and never read; the write is the two-argument
// entry point's, so both move the same byte and print the same messages.
JNIEXPORT jint JNICALL Java_Tavex_srv_hwGateK_ioWritePort__IBJ(JNIEnv* env, jclass cls, jint port,
                                                               jbyte byte, jlong) {
  return Java_Tavex_srv_hwGateK_ioWritePort__IB(env, cls, port, byte);
}

JNIEXPORT jint JNICALL Java_Tavex_srv_hwGateK_ioReadQ7460__II(JNIEnv*, jclass, jint base,
                                                              jint channel) {
  return hwgatek::read_q7460(base, channel);
}

}  // extern "C"
