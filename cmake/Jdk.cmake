# SPDX-License-Identifier: Apache-2.0
# The JDK, named here and nowhere else: its jni.h for the native code (its
# Linux jni_md.h serves both word sizes: jlong follows _LP64), and its javac,
# jar and 64-bit java for the jar and the JVM tests; and the 32-bit JVM that
# runs the tests with the i686 library.
set(HWGATEK_JDK /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH
  "JDK: jni.h for the native code, javac and the 64-bit JVM for the jar and its tests")
set(HWGATEK_JAVA32 /usr/lib/jvm/java-17-openjdk-i386/bin/java CACHE FILEPATH
  "32-bit JVM that runs the tests with the i686 library")
# A JVM of JDK 24 or later, which restricts native access: the JVM tests
# that load the library and run the tool, and the install checks, run on it
# too. Optional: where it is absent they say SKIPPED with the reason.
set(HWGATEK_JAVA25 /usr/lib/jvm/temurin-25-jdk-amd64/bin/java CACHE FILEPATH
  "64-bit JVM of JDK 24 or later (optional) that runs the native-access tests")
set(HWGATEK_JNI_INCLUDE ${HWGATEK_JDK}/include)
if(NOT EXISTS ${HWGATEK_JNI_INCLUDE}/jni.h)
  message(FATAL_ERROR "No jni.h in ${HWGATEK_JNI_INCLUDE}: set HWGATEK_JDK to a JDK "
    "(scripts/install-deps.sh installs one)")
endif()

# How every Java 8 class of the build is compiled (the jar's, the guard
# agent's, the test and benchmark classes that stand beside them): class
# files for Java 8 against Java 8's API, every lint warning an error.
# -Xlint:-options: javac 17 warns that release 8 is old, which is the point.
set(HWGATEK_JAVA8_FLAGS --release 8 -Xlint:all -Xlint:-options -Werror)

# javac, jar and java of that JDK, for every directory (UseJava's add_jar).
set(JAVA_HOME ${HWGATEK_JDK})
find_package(Java 17 REQUIRED COMPONENTS Development)
include(UseJava)
