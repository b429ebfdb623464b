// SPDX-License-Identifier: Apache-2.0
// The soak's view of the native heap: the bytes the C library's allocator
// has handed out and not taken back, over all its arenas (every thread's
// allocations, the JVM's own included). Resident memory cannot show a small
// leak under a JVM whose own footprint moves by megabytes; this count can.
#include <jni.h>
#include <malloc.h>

extern "C" JNIEXPORT jlong JNICALL Java_JvmSoak_nativeHeapBytes(JNIEnv*, jclass) {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<jlong>(info.uordblks + info.hblkhd);  // chunks in use, and mapped ones
}
