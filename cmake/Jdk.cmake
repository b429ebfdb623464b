# The JDK, named here and nowhere else: its jni.h for the native code (its
# Linux jni_md.h serves both word sizes: jlong follows _LP64), and its javac
# and 64-bit java for the jar and the JVM tests. Scripts ask a configured
# build tree for it (HWGATEK_JDK in CMakeCache.txt).
set(HWGATEK_JDK /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH
  "JDK: jni.h for the native code, javac and the 64-bit JVM for the jar and its tests")
set(HWGATEK_JNI_INCLUDE ${HWGATEK_JDK}/include)
if(NOT EXISTS ${HWGATEK_JNI_INCLUDE}/jni.h)
  message(FATAL_ERROR "No jni.h in ${HWGATEK_JNI_INCLUDE}: set HWGATEK_JDK to a JDK "
    "(scripts/install-deps.sh installs Debian's openjdk-17-jdk-headless)")
endif()
