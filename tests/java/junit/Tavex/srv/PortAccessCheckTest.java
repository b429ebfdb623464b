// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.jar.JarFile;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * What the tool says about port access that will not open (a kernel in
 * lockdown, read from a fake lockdown file, never this host's), and
 * {@code hwgatek check}: the library copy loaded, and whether port access
 * opens, or why not.
 */
class PortAccessCheckTest {

    @TempDir
    Path dir;

    @AfterEach
    void forgetTheLockdownFile() {
        System.clearProperty(hwGateKLockdown.FILE_PROPERTY);
    }

    private ChildJvm jvm() {
        return new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache"))
                .sim("LOG", log().toString());
    }

    private Path log() {
        return dir.resolve("transfers.log");
    }

    private List<String> logLines() throws Exception {
        return Files.exists(log()) ? Files.readAllLines(log()) : new ArrayList<>();
    }

    private Path lockdownFile(String text) throws Exception {
        return Files.writeString(dir.resolve("lockdown"), text);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', nullValues = "-", value = {
        "integrity       | none [integrity] confidentiality\\n | integrity",
        "confidentiality | none integrity [confidentiality]\\n | confidentiality",
        "none            | [none] integrity confidentiality\\n | -",
        "empty           | ''                                  | -",
        "no brackets     | integrity\\n                        | -",
        "not a mode      | none [../../x] confidentiality      | -",
        "absent          | -                                   | -"})
    void theLockdownModeIsTheBracketedWordAndNothingElseCounts(String title, String text, String mode)
            throws Exception {
        Path file = text == null ? dir.resolve("absent") : lockdownFile(text.replace("\\n", "\n"));
        System.setProperty(hwGateKLockdown.FILE_PROPERTY, file.toString());
        assertEquals(mode, hwGateKLockdown.mode());
        if (mode == null) {
            assertNull(hwGateKLockdown.diagnosis(Paths.get("/dev/port")));
        }
    }

    @Test
    void aLockedDownKernelIsNamedAsTheReasonEvenForRoot() throws Exception {
        String lockdown = lockdownFile("none [integrity] confidentiality\n").toString();
        String reason = "the kernel is locked down (integrity), which refuses the port device /dev/port"
                + " to every process, and root cannot lift it; lockdown usually comes from Secure Boot";

        ChildJvm.Result inb = jvm().sim("PRIVILEGED", "0").option("-Dhwgatek.lockdown.file=" + lockdown)
                .runJar("inb", "0x3ff");
        assertEquals(1, inb.exit, inb::toString);
        assertEquals("hwgatek: cannot open port access (-1): " + reason + "\n", inb.err);

        assertTrue(logLines().stream().noneMatch(line -> line.startsWith("read ")), logLines()::toString);
    }

    private static String last(List<String> lines) {
        return lines.isEmpty() ? "(none)" : lines.get(lines.size() - 1);
    }

    private static String sha256(InputStream in) throws Exception {
        return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(in.readAllBytes()));
    }

    /** The library file each way of finding it loads, and its SHA-256. */
    @ParameterizedTest(name = "{0}")
    @CsvSource({"property", "prefix", "java.library.path", "extracted"})
    void checkNamesTheLibraryCopyAndSaysPortAccessIsReady(String source) throws Exception {
        Path library = ChildJvm.built("library").toRealPath();
        String resource = hwGateKJvmPlatform.current().resource();
        ChildJvm jvm = jvm();
        String from;
        Path file;
        String digest;
        if (source.equals("property")) {
            jvm.option("-Dhwgatek.library.path=" + library);
            from = "property hwgatek.library.path";
            file = library;
        } else if (source.equals("prefix")) {
            // Laid out as the packages and cmake --install lay out a prefix.
            String triplet = ChildJvm.is64Bit() ? "x86_64-linux-gnu" : "i386-linux-gnu";
            Path installed = Files.createDirectories(dir.resolve("prefix/lib/" + triplet + "/jni"))
                    .resolve(library.getFileName());
            Files.copy(library, installed);
            jvm.option("-Dhwgatek.library.prefix=" + dir.resolve("prefix"),
                    "-Djava.library.path=" + library.getParent());
            from = "property hwgatek.library.prefix";
            file = installed;
        } else if (source.equals("java.library.path")) {
            jvm.option("-Djava.library.path=" + library.getParent());
            from = "java.library.path";
            file = library;
        } else {
            from = "the jar's " + resource + ", extracted";
            file = null;
        }
        if (file != null) {
            try (InputStream in = Files.newInputStream(file)) {
                digest = sha256(in);
            }
        } else {
            try (JarFile jar = new JarFile(ChildJvm.built("jar").toFile());
                    InputStream in = jar.getInputStream(jar.getJarEntry(resource))) {
                digest = sha256(in);
            }
        }

        ChildJvm.Result result = jvm.runJar("check");
        assertEquals(0, result.exit, result::toString);
        assertEquals("", result.err);
        List<String> lines = result.outLines();
        assertEquals(7, lines.size(), result::toString);
        assertTrue(lines.get(0).startsWith("platform: os.name=Linux, os.arch=")
                && lines.get(0).contains(", " + System.getProperty("sun.arch.data.model") + "-bit JVM"),
                lines.get(0));
        assertTrue(lines.get(1).startsWith("java: " + System.getProperty("java.version") + " "), lines.get(1));
        assertEquals("library: from " + from, lines.get(2));
        String shown = lines.get(3).substring("library file: ".length());
        if (file != null) {
            assertEquals(file.toString(), shown);
        } else {
            assertTrue(Paths.get(shown).startsWith(dir.resolve("cache")), shown);
        }
        assertEquals("library sha256: " + digest, lines.get(4));
        assertEquals("port access: ready: ioOpen opened /dev/port and ioClose closed it (no port read or"
                + " written)", lines.get(5));
        assertEquals("lock: " + System.getenv(hwGateKLock.FILE_VARIABLE) + ": free (taken and let go)", lines.get(6));
        // Opened and closed, nothing in between.
        List<String> transfers = logLines();
        assertEquals(2, transfers.size(), transfers::toString);
        assertTrue(transfers.get(0).startsWith("open "), transfers::toString);
        assertEquals("close", transfers.get(1));
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "no device       | DEVICE=0     | there is no port device /dev/port (a kernel without one, or a container without the device node)",
        "no capability   | PRIVILEGED=0 | the port device /dev/port is present but this process may not open it: it needs CAP_SYS_RAWIO, which this process lacks"})
    void checkSaysWhyPortAccessIsNotReady(String title, String setting, String reason)
            throws Exception {
        int equals = setting.indexOf('=');
        ChildJvm jvm = jvm().sim(setting.substring(0, equals), setting.substring(equals + 1));
        if (title.equals("no capability")) {
            assumeTrue(Files.isExecutable(Paths.get("/usr/bin/setpriv"))
                    && "root".equals(System.getProperty("user.name")), "needs root and util-linux setpriv");
            jvm.without("-sys_rawio");
        }
        ChildJvm.Result result = jvm.runJar("check");
        assertEquals(1, result.exit, result::toString);
        assertEquals("", result.err);
        List<String> lines = result.outLines();
        assertTrue(lines.get(2).startsWith("library: from "), result::toString);
        assertEquals("port access: not ready: ioOpen returned -1: " + reason, last(lines));
        assertEquals(Arrays.asList(), logLines().stream().filter(line -> !line.startsWith("open ")).toList());
    }

    /** A lock that every port command would stop at: check says why, and fails. */
    @Test
    void checkSaysWhyTheLockCannotBeHad() throws Exception {
        ChildJvm.Result result = jvm().env(hwGateKLock.FILE_VARIABLE, "/sys/hwgatek.lock").runJar("check");
        assertEquals(1, result.exit, result::toString);
        assertEquals("", result.err);
        assertEquals("lock: cannot lock /sys/hwgatek.lock: permission denied", last(result.outLines()), result::toString);
    }

    /** In this JVM: words after check are refused before the native class is touched. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "check 0x80     | 2 | | hwgatek: unexpected argument '0x80'",
        "check --csv    | 2 | | hwgatek: unknown option '--csv'",
        "check --help   | 0 | usage: java -jar hwgatek.jar check [-o FILE] |",
        "--help         | 0 | check                  can this process reach the ports? |"})
    void checkTakesNoArgumentsAndHasItsHelp(String command, int status, String out, String err) {
        ByteArrayOutputStream stdout = new ByteArrayOutputStream();
        ByteArrayOutputStream stderr = new ByteArrayOutputStream();
        int result = hwGateKTool.run(command.trim().split(" +"), new PrintStream(stdout, true),
                new PrintStream(stderr, true));
        String printed = stdout.toString(StandardCharsets.UTF_8);
        String errors = stderr.toString(StandardCharsets.UTF_8);
        assertEquals(status, result, errors);
        if (out != null) {
            assertTrue(printed.contains(out), printed);
        }
        if (err != null) {
            assertTrue(errors.startsWith(err + "\nusage: java -jar hwgatek.jar check"), errors);
        }
    }

    @Test
    void checkWithoutALibrarySaysWhyAndTriesNoPort() throws Exception {
        ChildJvm.Result result = jvm().option("-Dhwgatek.library.path=" + dir.resolve("none")).runJar("check");
        assertEquals(1, result.exit, result::toString);
        List<String> lines = result.outLines();
        assertTrue(lines.get(2).startsWith("library: not loaded: cannot load the native library hwGateK"),
                result::toString);
        assertTrue(lines.contains("  property hwgatek.library.path=" + dir.resolve("none") + ": no such file"),
                result::toString);
        assertEquals("port access: not tried, without the library", last(lines));
        assertEquals(new ArrayList<String>(), logLines());
    }
}
