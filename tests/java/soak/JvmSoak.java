// SPDX-License-Identifier: Apache-2.0
import Tavex.srv.hwGateK;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.Random;

/**
 * Soak: a million calls through the Java class on the simulated port device,
 * under virtual time and with faults armed by the environment, mixing every
 * method, failing ports, closed-device transfers and Q7460 reads. The native
 * heap, resident memory and the number of open descriptors after the run must
 * equal those after the warm-up: nothing may grow per call. Prints its
 * figures on standard error (standard output carries the library's messages).
 *
 * The native heap is read by a small probe library (its path in the property
 * hwgatek.soak.probe): the allocator's bytes in use, which a leak of the
 * library's would raise by its size, while resident memory moves by
 * megabytes with the JVM's own housekeeping. Resident memory still sees what
 * is not allocated through the C library (mappings, stacks) once the Java
 * heap is fixed and touched at start (-Xms = -Xmx, -XX:+AlwaysPreTouch).
 *
 * Usage: JvmSoak CALLS
 */
public final class JvmSoak {
  private static final int WARM_UP = 100_000;
  // After the warm-up the JVM's own native allocations grow by about 20 kB
  // over a million calls; a library leaking one byte per call would add a
  // megabyte, an eighth of a byte per call 125 kB.
  private static final long HEAP_SLACK_BYTES = 128 * 1024;
  // Resident memory of a JVM with a fixed heap moves by about 150 kB.
  private static final long RSS_SLACK_KB = 512;

  private static native long nativeHeapBytes();

  public static void main(String[] args) throws IOException {
    long calls = args.length > 0 ? Long.parseLong(args[0]) : 1_000_000;
    System.load(System.getProperty("hwgatek.soak.probe"));
    Random random = new Random(7460);
    long failures = 0;

    // Twice: the first run's loop is compiled while it runs, the second
    // compiles the method whole; only then do the JVM's own allocations settle.
    run(random, WARM_UP);
    run(random, WARM_UP);
    System.gc();
    long heapWarm = nativeHeapBytes();
    long rssWarm = residentKb();
    int fdsWarm = descriptors();

    long start = System.nanoTime();
    failures += run(random, calls);
    double seconds = (System.nanoTime() - start) / 1e9;
    hwGateK.ioClose();
    hwGateK.ioOpen();  // leave it as the warm-up left it: open
    System.gc();
    long heapEnd = nativeHeapBytes();
    long rssEnd = residentKb();
    int fdsEnd = descriptors();

    System.err.printf("soak: %d calls in %.1f s (%d negative results), native heap %d -> %d bytes"
        + " (%+.3f bytes per call), resident %d kB -> %d kB, descriptors %d -> %d%n", calls, seconds,
        failures, heapWarm, heapEnd, (double) (heapEnd - heapWarm) / calls, rssWarm, rssEnd, fdsWarm,
        fdsEnd);
    boolean ok = fdsEnd == fdsWarm && heapEnd - heapWarm <= HEAP_SLACK_BYTES
        && rssEnd - rssWarm <= RSS_SLACK_KB;
    System.err.println(ok ? "soak: passed" : "soak: FAILED");
    System.exit(ok ? 0 : 1);
  }

  /** Runs `calls` calls and returns how many of them gave a negative result. */
  private static long run(Random random, long calls) {
    long negative = 0;
    hwGateK.ioOpen();
    for (long i = 0; i < calls; i++) {
      int result;
      int pick = random.nextInt(100);
      if (pick < 1) {
        result = hwGateK.ioClose();           // the next transfers meet a closed device
      } else if (pick < 6) {
        result = hwGateK.ioOpen();
      } else if (pick < 30) {
        result = hwGateK.ioReadPort(0x80 + random.nextInt(4));
      } else if (pick < 40) {
        result = hwGateK.ioReadPort(random.nextInt(), random.nextLong());  // any address at all
      } else if (pick < 65) {
        result = hwGateK.ioWritePort(0x80 + random.nextInt(4), (byte) random.nextInt());
      } else if (pick < 75) {
        result = hwGateK.ioWritePort(random.nextInt(), (byte) random.nextInt(), random.nextLong());
      } else {
        result = hwGateK.ioReadQ7460(0x300, random.nextInt());
      }
      if (result < 0) negative++;
    }
    return negative;
  }

  private static long residentKb() throws IOException {
    List<String> lines = Files.readAllLines(Paths.get("/proc/self/status"));
    for (String line : lines) {
      if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    throw new IOException("no VmRSS in /proc/self/status");
  }

  private static int descriptors() throws IOException {
    int count = 0;
    try (DirectoryStream<Path> entries = Files.newDirectoryStream(Paths.get("/proc/self/fd"))) {
      for (Path ignored : entries) count++;
    }
    return count;
  }
}
