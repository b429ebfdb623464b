// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The class loaded by one class loader after another, as on each redeploy
 * of a web application, and by two at once: every loader gets the library
 * (the same file's bytes, from the same place) and reads the one simulated
 * board, and no copy is left behind.
 */
class RedeployTest {

    /** Channel inputs that the board's 12 bits represent exactly. */
    static final int[] MILLIVOLTS = {1250, -2500, 625, 2500, -1250};

    @TempDir
    Path dir;

    /** Where the first loader's library comes from. */
    enum Source { BUNDLED, LIBRARY_PATH_PROPERTY, JAVA_LIBRARY_PATH }

    /**
     * Loaders in turn, each closed before the next (a redeploy), then two
     * alive at once reading one after the other, in one JVM.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "three loaders in turn then two at once,                      3,  BUNDLED",
        "two in turn then two at once with the library path property, 2,  LIBRARY_PATH_PROPERTY",
        "one then two at once from java.library.path,                 1,  JAVA_LIBRARY_PATH"})
    void everyClassLoaderLoadsTheLibraryAndReadsTheBoard(String what, int turns, Source source)
            throws Exception {
        Path cache = dir.resolve("cache");
        Path chosen = Files.createDirectories(dir.resolve("chosen")).resolve("libhwGateK.so");
        Files.copy(ChildJvm.built("library"), chosen, StandardCopyOption.REPLACE_EXISTING);
        StringBuilder inputs = new StringBuilder();
        for (int channel = 0; channel < MILLIVOLTS.length; channel++) {
            inputs.append(channel == 0 ? "" : ",").append(channel).append('=').append(MILLIVOLTS[channel]);
        }
        ChildJvm jvm = new ChildJvm().sim("Q7460_MV", inputs.toString())
                .option("-Dhwgatek.cache.dir=" + cache);
        if (source == Source.LIBRARY_PATH_PROPERTY) {
            jvm.option("-Dhwgatek.library.path=" + chosen, "-Djava.library.path=" + dir.resolve("none"));
        } else if (source == Source.JAVA_LIBRARY_PATH) {
            jvm.option("-Djava.library.path=" + chosen.getParent());
        } else {
            jvm.option("-Djava.library.path=" + dir.resolve("none"));
        }
        // The jar is not on the class path: each loader defines the class anew.
        ChildJvm.Result result = jvm.runClass(ChildJvm.built("testsJar").toString(),
                "Tavex.srv.RedeployProbe", ChildJvm.built("jar").toString(), Integer.toString(turns));
        assertEquals(0, result.exit, result::toString);

        Path first = source == Source.BUNDLED ? onlyFile(cache) : chosen.toRealPath();
        Path folder = source == Source.BUNDLED ? first.getParent() : onlyFolder(cache);
        List<String> lines = result.outLines();
        for (int k = 1; k <= turns + 2; k++) {
            // The first loader maps the file itself, every later one a copy of
            // its own beside the extracted one, removed once it is mapped.
            String mapped = k == 1 ? "loader 1: mapped " + first
                                   : "loader " + k + ": mapped " + folder + "/libhwGateK-";
            String suffix = k == 1 ? "" : ".so (deleted)";
            assertTrue(lines.stream().anyMatch(l -> l.startsWith(mapped) && l.endsWith(suffix)),
                    () -> "expected " + mapped + "..." + suffix + " in\n" + result);
        }
        List<String> expected = new ArrayList<>();
        for (int k = 1; k <= turns; k++) {
            expected.add("loader " + k + ": ioOpen=0");
            expected.add("loader " + k + ": channel " + (k - 1) % 4 + " = " + MILLIVOLTS[(k - 1) % 4] + " mV");
            expected.add("loader " + k + ": ioClose=0");
        }
        String one = "loader " + (turns + 1) + ": ";
        String two = "loader " + (turns + 2) + ": ";
        expected.add(one + "ioOpen=0");
        expected.add(two + "ioOpen=0");
        for (int channel = 0; channel < 4; channel++) {
            expected.add(one + "channel " + channel + " = " + MILLIVOLTS[channel] + " mV");
            expected.add(two + "channel " + channel + " = " + MILLIVOLTS[channel] + " mV");
        }
        expected.add(one + "ioClose=0");
        // Closing one loader's descriptor leaves the other's open.
        expected.add(two + "channel 4 = " + MILLIVOLTS[4] + " mV");
        expected.add(two + "ioClose=0");
        lines.removeIf(l -> l.contains(": mapped "));
        assertEquals(expected, lines, result::toString);

        // No copy stays: only the extracted library, when the jar's was used.
        List<Path> left = files(cache);
        assertEquals(source == Source.BUNDLED ? 1 : 0, left.size(), left::toString);
    }

    /**
     * With the library path set, a second loader's copy is of that file or
     * nothing: a cache folder it may not use is the error, although
     * java.library.path and the jar hold libraries that would load.
     */
    @org.junit.jupiter.api.Test
    void withTheLibraryPathSetASecondLoaderCopiesThatFileOrFails() throws Exception {
        Path chosen = Files.createDirectories(dir.resolve("chosen")).resolve("libhwGateK.so");
        Files.copy(ChildJvm.built("library"), chosen, StandardCopyOption.REPLACE_EXISTING);
        Path onPath = Files.createDirectories(dir.resolve("onpath")).resolve("libhwGateK.so");
        Files.copy(ChildJvm.built("library"), onPath, StandardCopyOption.REPLACE_EXISTING);
        Path shared = Files.createDirectories(dir.resolve("shared"));
        Files.setPosixFilePermissions(shared,
                java.nio.file.attribute.PosixFilePermissions.fromString("rwxrwxrwx"));
        ChildJvm.Result result = new ChildJvm()
                .option("-Dhwgatek.library.path=" + chosen, "-Dhwgatek.cache.dir=" + shared,
                        "-Djava.library.path=" + onPath.getParent())
                .runClass(ChildJvm.built("testsJar").toString(), "Tavex.srv.RedeployProbe",
                        ChildJvm.built("jar").toString(), "0");
        assertEquals(3, result.exit, result::toString);
        List<String> lines = result.outLines();
        assertEquals("loader 1: mapped " + chosen.toRealPath(), lines.get(0), result::toString);
        assertTrue(lines.get(1).startsWith("loader 2: error: cannot load the native library hwGateK"),
                result::toString);
        assertTrue(result.out.contains("property hwgatek.library.path=" + chosen + ": held by another class"
                + " loader, and this loader's own copy cannot be made: property hwgatek.cache.dir=" + shared
                + ": " + shared + " is writable by other users"), result::toString);
        assertEquals(0, files(shared).size());
    }

    private static List<Path> files(Path root) throws Exception {
        try (Stream<Path> files = Files.walk(root)) {
            return files.filter(Files::isRegularFile).collect(Collectors.toList());
        }
    }

    private static Path onlyFile(Path root) throws Exception {
        List<Path> files = files(root);
        assertEquals(1, files.size(), files::toString);
        return files.get(0);
    }

    private static Path onlyFolder(Path root) throws Exception {
        try (Stream<Path> folders = Files.list(root)) {
            List<Path> list = folders.collect(Collectors.toList());
            assertEquals(1, list.size(), list::toString);
            return list.get(0);
        }
    }
}
