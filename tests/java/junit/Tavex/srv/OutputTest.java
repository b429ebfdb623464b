// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The library's message lines reach the JVM's standard output when they are
 * printed, in order with the application's own lines, also when standard
 * output is a file and the JVM is then killed.
 */
class OutputTest {

    @TempDir
    Path dir;

    @Test
    void aMessageIsInTheOutputFileWhenTheJvmIsKilled() throws Exception {
        Path out = dir.resolve("out");
        Path err = dir.resolve("err");
        ChildJvm jvm = new ChildJvm().option("-Dhwgatek.library.path=" + ChildJvm.built("library"));
        Process process = jvm.start(jvm.classCommand(ChildJvm.built("testsJar") + ":"
                + ChildJvm.built("classesJar"), "Tavex.srv.MessageProbe"), out, err);
        try {
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
            while (!ChildJvm.read(err).contains("ready")) {
                assertTrue(process.isAlive(), () -> "child ended early\n" + read(out, err));
                assertTrue(System.nanoTime() < deadline, () -> "child never got ready\n" + read(out, err));
                Thread.sleep(20);
            }
        } finally {
            process.destroyForcibly();  // SIGKILL: the C library gets no chance to flush
            process.waitFor();
        }
        assertEquals(137, process.exitValue(), () -> read(out, err));
        assertEquals("java: before\n_read seek error addr=0x0080\njava: after, result -2\n",
                ChildJvm.read(out), () -> read(out, err));
    }

    private static String read(Path out, Path err) {
        try {
            return "--- stdout\n" + ChildJvm.read(out) + "--- stderr\n" + ChildJvm.read(err);
        } catch (java.io.IOException e) {
            return e.toString();
        }
    }
}
