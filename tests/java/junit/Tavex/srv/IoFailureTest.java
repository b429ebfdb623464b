// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The words the library's messages give for a failed I/O operation: after
 * the file(s) it concerns for the loader and the cache, alone for the lock,
 * whose messages name the file themselves. The failures are the file
 * system's own, met in a folder of the test's, so that each row shows what
 * the JDK hands over and what a user then reads.
 */
class IoFailureTest {

    @TempDir
    static Path dir;

    interface Failing {
        void run(Path dir) throws Exception;
    }

    static Stream<Arguments> failures() {
        return Stream.of(
            row("a folder missing on the way", at -> Files.createDirectory(at.resolve("missing/deeper")),
                "{dir}/missing/deeper: no such file or folder", "no such file or directory"),
            row("a link to a file missing", at -> Files.createLink(at.resolve("link"), at.resolve("absent")),
                "{dir}/link -> {dir}/absent: no such file or folder", "no such file or directory"),
            row("something there already", at -> Files.createDirectory(at.resolve("existing")),
                "{dir}/existing: already exists", "already exists"),
            row("a folder not empty", at -> Files.delete(at.resolve("full")),
                "{dir}/full: folder not empty", "folder not empty"),
            row("a file on the way (the system's words)", at -> Files.createDirectory(at.resolve("file/sub")),
                "{dir}/file/sub: Not a directory", "Not a directory"),
            row("refused even to root", at -> Files.createFile(Paths.get("/sys/hwgatek-io-failure")),
                "/sys/hwgatek-io-failure: permission denied", "permission denied"),
            row("a lock this JVM holds already", IoFailureTest::lockTwice,
                "this JVM holds the file locked by other means", "this JVM holds the file locked by other means"),
            row("no words at all", at -> {
                    throw new IOException();
                }, "IOException", "IOException"),
            row("words of its own", at -> {
                    throw new IOException("Stream closed");
                }, "Stream closed", "Stream closed"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("failures")
    void aFailureIsSaidInWordsWithItsFileOrAlone(String title, Failing failing, String named, String alone)
            throws IOException {
        Files.createDirectories(dir.resolve("existing"));
        Files.createDirectories(dir.resolve("full"));
        if (!Files.exists(dir.resolve("full/inside"))) {
            Files.createFile(dir.resolve("full/inside"));
            Files.createFile(dir.resolve("file"));
        }
        Exception failure = null;
        try {
            failing.run(dir);
        } catch (Exception e) {
            failure = e;
        }
        if (failure == null) {
            fail("did not fail: " + title);
        }
        assertEquals(named.replace("{dir}", dir.toString()), hwGateKIoFailure.reason(failure),
                failure::toString);
        assertEquals(alone, hwGateKIoFailure.reasonAlone(failure), failure::toString);
    }

    private static void lockTwice(Path at) throws IOException {
        try (FileChannel channel = FileChannel.open(at.resolve("locked"), StandardOpenOption.CREATE,
                StandardOpenOption.WRITE)) {
            channel.lock();
            channel.lock();
        }
    }

    private static Arguments row(String title, Failing failing, String named, String alone) {
        return Arguments.of(title, failing, named, alone);
    }
}
