// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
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
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The command line, java -jar hwgatek.jar COMMAND, run as a user runs it:
 * a JVM of its own on the jar, with the bundled library extracted.
 */
class ToolTest {

    @TempDir
    Path dir;

    private ChildJvm jvm() {
        return new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache"));
    }

    private Path log() {
        return dir.resolve("transfers.log");
    }

    private List<String> logLines() throws Exception {
        return Files.exists(log()) ? Files.readAllLines(log()) : new ArrayList<>();
    }

    private static String lines(String... lines) {
        return String.join("\n", lines) + "\n";
    }

    @Test
    void inbPrintsTheByteAndOutbWritesItsBitPattern() throws Exception {
        ChildJvm.Result in = jvm().sim("PORTS", "0x80=0x1F").runJar("inb", "0x80");
        assertEquals(0, in.exit, in::toString);
        assertEquals("0x1F\n", in.out);
        assertEquals("", in.err);

        ChildJvm.Result out = jvm().sim("LOG", log().toString()).runJar("outb", "128", "-1");
        assertEquals(0, out.exit, out::toString);
        assertEquals("", out.out + out.err);
        List<String> transfers = logLines();
        assertTrue(transfers.contains("write 0x0080 0xFF"), transfers::toString);
        assertTrue(transfers.get(0).startsWith("open "), transfers::toString);
        assertEquals("close", transfers.get(transfers.size() - 1));
    }

    @Test
    void q7460PrintsEveryChannelOfTheBoardIncludingATrueMinusOne() throws Exception {
        ChildJvm.Result result = jvm().sim("LOG", log().toString()).runJar("q7460", "0x300");
        assertEquals(0, result.exit, result::toString);
        assertEquals(lines(
                "channel     mV",
                "      0      0", "      1   1250", "      2   2500", "      3   3750",
                "      4   4998", "      5  -1250", "      6  -2500", "      7  -3750",
                "      8  -4998", "      9    100", "     10   -100", "     11      1",
                "     12     -1", "     13    312", "     14   -312", "     15   2048"), result.out);
        assertEquals("", result.err);
        List<String> transfers = logLines();
        assertEquals(1, transfers.stream().filter(line -> line.startsWith("open ")).count());
        assertEquals("close", transfers.get(transfers.size() - 1));
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "0,2,5     | channel,mV;0,0;2,2500;5,-1250",
        "3         | channel,mV;3,3750",
        "14-15,0x1 | channel,mV;14,-312;15,2048;1,1250"})
    void q7460CsvForChosenChannels(String channels, String expected) throws Exception {
        ChildJvm.Result result = jvm().runJar("q7460", "--csv", "0x300", channels);
        assertEquals(0, result.exit, result::toString);
        assertEquals(expected.replace(';', '\n') + "\n", result.out);
    }

    /**
     * Every row is written, also when the log falls behind (a conversion of
     * 5 ms, two channels a row, rows every millisecond): no row is skipped, and
     * rows read back to back may share a millisecond.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "on time      | 20 | 3 | reads:1",
        "falls behind | 1  | 5 | us:5000"})
    void q7460LogsEveryTimestampedRowInOrder(String title, String interval, int count, String conversion)
            throws Exception {
        ChildJvm.Result result = jvm().sim("TIME", "real").sim("Q7460_CONVERSION", conversion)
                .runJar("q7460", "0x300", "1,5", "--interval", interval, "--count", String.valueOf(count));
        assertEquals(0, result.exit, result::toString);
        List<String> rows = result.outLines();
        assertEquals("time,ch1_mV,ch5_mV", rows.get(0));
        assertEquals(count + 1, rows.size(), result::toString);
        Instant previous = Instant.now().minusSeconds(600);
        for (String row : rows.subList(1, rows.size())) {
            String[] cells = row.split(",");
            assertEquals(Arrays.asList("1250", "-1250"), Arrays.asList(cells[1], cells[2]), row);
            Instant time = Instant.parse(cells[0]);
            assertTrue(!time.isBefore(previous), () -> "out of order or stale: " + row + "\n" + result);
            previous = time;
        }
    }

    /** Sends SIGINT, as Ctrl-C does. */
    private static void interrupt(Process process) throws Exception {
        assertEquals(0, new ProcessBuilder("kill", "-INT", String.valueOf(process.pid())).start().waitFor());
    }

    /**
     * Waits until `done` holds. The bound only ends a hang: a 32-bit JVM in
     * the emulated PC on a loaded host has taken over a minute to start.
     */
    private static void await(ChildJvm.Check done, String what, Path out, Path err) throws Exception {
        ChildJvm.await(done, () -> what + "\n" + read(out) + read(err));
    }

    /** What the tool says on stderr once its shutdown hook has signalled the stop. */
    private static final String STOPPING = "hwgatek: stopping: closing port access\n";

    @Test
    void ctrlCWhileLoggingClosesThePortDevice() throws Exception {
        Path out = dir.resolve("out");
        Path err = dir.resolve("err");
        ChildJvm jvm = jvm().sim("LOG", log().toString());
        Process process = jvm.builder(jvm.jarCommand("q7460", "--interval", "20", "0x300", "2"), out, err)
                .start();
        try {
            await(() -> ChildJvm.read(out).split("\n").length >= 3, "no rows before Ctrl-C", out, err);
            interrupt(process);
            assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "stopped by Ctrl-C");
        } finally {
            process.destroyForcibly();
        }
        assertEquals(130, process.exitValue(), () -> "exit after SIGINT\n" + read(out) + read(err));
        assertEquals(STOPPING, read(err));
        for (String row : ChildJvm.read(out).split("\n")) {
            assertTrue(row.equals("time,ch2_mV") || row.endsWith("Z,2500"), row);
        }
        List<String> transfers = logLines();
        assertEquals("close", transfers.get(transfers.size() - 1), transfers::toString);
        assertEquals(1, transfers.stream().filter(line -> line.startsWith("open ")).count());
    }

    /** Start pulses (the channel with bit 0x40 on the control register): one per conversion. */
    private long conversions() throws Exception {
        return logLines().stream().filter(line -> line.matches("write 0x0301 0x4[0-9A-F]")).count();
    }

    /**
     * Counted from the moment the tool says it is stopping, not from the
     * signal: how long a JVM takes from SIGINT to its shutdown hooks is the
     * JVM's affair (seconds for a 32-bit JVM in the emulated PC). The line
     * comes after the stop is signalled, so only a conversation whose check
     * came just before it can still begin: the library's for the next
     * channel, or the tool's repeat of a -1, which checks for the stop too.
     */
    @Test
    void ctrlCEndsTheLogWithinOneChannelOfAStuckBoard() throws Exception {
        Path out = dir.resolve("out");
        Path err = dir.resolve("err");
        ChildJvm jvm = jvm().sim("TIME", "real").sim("Q7460_CONVERSION", "stuck").sim("LOG", log().toString());
        Process process = jvm.builder(jvm.jarCommand("q7460", "--interval", "1000", "0x300", "0-15"), out, err)
                .start();
        long atStopping;
        try {
            await(() -> conversions() > 0, "no conversion started", out, err);
            interrupt(process);
            await(() -> ChildJvm.read(err).contains(STOPPING), "the tool never said it was stopping", out, err);
            atStopping = conversions();
            assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "stopped by Ctrl-C");
        } finally {
            process.destroyForcibly();
        }
        assertEquals(130, process.exitValue(), () -> "exit after SIGINT\n" + read(out) + read(err));
        long started = conversions() - atStopping;
        assertTrue(started <= 1, () -> started + " conversations were begun after the tool said it was stopping\n"
                + read(err));
        List<String> transfers = logLines();
        assertEquals("close", transfers.get(transfers.size() - 1),
                () -> "last transfers " + transfers.subList(Math.max(0, transfers.size() - 6), transfers.size()));
    }

    /**
     * Each refusal the simulator can make, as the tool names it: what the
     * JVM's own open of /dev/port meets (the shim's device), this process's
     * capabilities, and no lockdown (ChildJvm points the lockdown file at
     * nothing).
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "absent             | DEVICE=0            |                                 | there is no port device /dev/port (a kernel without one, or a container without the device node)",
        "no CAP_SYS_RAWIO   | PRIVILEGED=0        | -sys_rawio                      | the port device /dev/port is present but this process may not open it: it needs CAP_SYS_RAWIO, which this process lacks",
        "no read and write  | FAULTS=open-eacces+ |                                 | the port device /dev/port is present but this process may not open it: it needs root, or CAP_SYS_RAWIO and permission to read and write it",
        "EPERM, yet capable | PRIVILEGED=0        |                                 | opening the port device /dev/port failed: Operation not permitted, although this process holds CAP_SYS_RAWIO: a kernel in lockdown whose state cannot be read (no /sys/kernel/security/lockdown: securityfs not mounted), or a capability held only inside a container's user namespace"})
    void aPortDeviceThatWillNotOpenIsDiagnosedFromHowItsOpenFails(String title, String setting,
            String dropped, String message) throws Exception {
        assumeTrue(!title.contains("capable") || Boolean.TRUE.equals(hwGateKDiagnosis.hasRawIo()),
                "needs CAP_SYS_RAWIO (root)");
        int equals = setting.indexOf('=');
        ChildJvm jvm = jvm().sim(setting.substring(0, equals), setting.substring(equals + 1))
                .sim("LOG", log().toString());
        ChildJvm.Result result = dropped == null ? jvm.runJar("inb", "0x80")
                                                 : runWithout(dropped, jvm, "inb", "0x80");
        assertEquals(1, result.exit, result::toString);
        assertEquals("hwgatek: cannot open port access (-1): " + message + "\n",
                result.errLines().get(result.errLines().size() - 1) + "\n", result::toString);
        assertTrue(logLines().stream().noneMatch(line -> line.startsWith("read ")), logLines()::toString);
    }

    /** The jar in a JVM started without these capabilities (setpriv drops them from its bounding set). */
    private ChildJvm.Result runWithout(String capabilities, ChildJvm jvm, String... args) throws Exception {
        assumeTrue(Files.isExecutable(Paths.get("/usr/bin/setpriv")) && "root".equals(System.getProperty("user.name")),
                "needs root and util-linux setpriv");
        List<String> command = new ArrayList<>(Arrays.asList("/usr/bin/setpriv", "--bounding-set=" + capabilities,
                "env", "LD_PRELOAD=" + ChildJvm.built("shim")));
        command.addAll(jvm.jarCommand(args));
        Path out = dir.resolve("setpriv.out");
        Path err = dir.resolve("setpriv.err");
        ProcessBuilder builder = jvm.builder(command, out, err);
        builder.environment().remove("LD_PRELOAD");  // the shim goes into the JVM alone
        Process process = builder.start();
        assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "child JVM finished");
        return new ChildJvm.Result(process.exitValue(), ChildJvm.read(out), ChildJvm.read(err));
    }

    @Test
    void aFailedChannelLeavesAnEmptyCellInCsvAndLogAlike() throws Exception {
        // Reads 1-4 are channel 2's (status busy, status idle, low, high); the 6th
        // is channel 3's second status read, the 7th the first of the tool's repeat.
        ChildJvm.Result csv = jvm().sim("FAULTS", "read-error@6,read-error@7")
                .runJar("q7460", "--csv", "0x300", "2-4");
        assertEquals(1, csv.exit, csv::toString);
        List<String> rows = csv.outLines();
        assertTrue(rows.removeIf(line -> line.equals("_read error addr=0x0300")), csv::toString);
        assertEquals(Arrays.asList("channel,mV", "2,2500", "3,", "4,4998"), rows);

        ChildJvm.Result log = jvm().sim("FAULTS", "read-error@6,read-error@7")
                .runJar("q7460", "--interval", "1", "--count", "1", "0x300", "2-4");
        assertEquals(1, log.exit, log::toString);
        rows = log.outLines();
        assertTrue(rows.removeIf(line -> line.equals("_read error addr=0x0300")), log::toString);
        assertEquals("time,ch2_mV,ch3_mV,ch4_mV", rows.get(0));
        assertTrue(rows.get(1).endsWith("Z,2500,,4998"), rows::toString);
    }

    @Test
    void outputFileTakesTheReadingsAndStandardOutputKeepsTheLibrarysLines() throws Exception {
        Path file = dir.resolve("readings.csv");
        ChildJvm.Result csv = jvm().sim("FAULTS", "read-error@6,read-error@7")
                .runJar("q7460", "-o", file.toString(), "--csv", "0x300", "2-4");
        assertEquals(1, csv.exit, csv::toString);
        assertEquals("_read error addr=0x0300\n_read error addr=0x0300\n", csv.out);
        assertEquals(lines("channel,mV", "2,2500", "3,", "4,4998"), ChildJvm.read(file));

        ChildJvm.Result in = jvm().sim("PORTS", "0x80=0x1F").runJar("inb", "--output=" + file, "0x80");
        assertEquals(0, in.exit, in::toString);
        assertEquals("", in.out + in.err);
        assertEquals("0x1F\n", ChildJvm.read(file));

        // A file that cannot be written: status 1 before any port is touched.
        Path nowhere = dir.resolve("no-such-folder").resolve("readings.csv");
        ChildJvm.Result bad = jvm().sim("LOG", log().toString()).runJar("inb", "-o", nowhere.toString(), "0x80");
        assertEquals(1, bad.exit, bad::toString);
        assertTrue(bad.err.startsWith("hwgatek: cannot write " + nowhere), bad::toString);
        assertEquals(new ArrayList<String>(), logLines(), "transfers");
    }

    @Test
    void numbersAreReadAsCReadsThemAndDashDashEndsTheOptions() throws Exception {
        ChildJvm.Result in = jvm().sim("PORTS", "0x08=0x5A,0x0A=0xA5").runJar("inb", "010");
        assertEquals(0, in.exit, in::toString);
        assertEquals("0x5A\n", in.out);

        ChildJvm.Result out = jvm().sim("LOG", log().toString()).runJar("outb", "--", "010", "-0x1");
        assertEquals(0, out.exit, out::toString);
        assertTrue(logLines().contains("write 0x0008 0xFF"), logLines()::toString);
    }

    @Test
    void versionNamesTheReleaseAndEachBundledLibrary() throws Exception {
        List<String> expected = new ArrayList<>();
        try (JarFile jar = new JarFile(ChildJvm.built("jar").toFile())) {
            Attributes manifest = jar.getManifest().getMainAttributes();
            assertEquals("hwGateK", manifest.getValue("Implementation-Title"));
            assertEquals("Tavex.srv", manifest.getValue("Automatic-Module-Name"));
            String version = manifest.getValue("Implementation-Version");
            assertTrue(version != null && version.matches("\\d+\\.\\d+\\.\\d+"), String.valueOf(version));
            expected.add("hwgatek " + version);
            for (Platforms platform : Platforms.all()) {
                String name = platform.entry();
                JarEntry entry = jar.getJarEntry(name);
                if (entry != null) {
                    try (InputStream library = jar.getInputStream(entry)) {
                        byte[] digest = MessageDigest.getInstance("SHA-256").digest(library.readAllBytes());
                        expected.add(name + " sha256:" + HexFormat.of().formatHex(digest));
                    }
                }
            }
        }
        ChildJvm.Result result = jvm().option("-Dhwgatek.library.path=/nonexistent").runJar("--version");
        assertEquals(0, result.exit, result::toString);
        assertEquals(expected, result.outLines());
        assertEquals("", result.err);
    }

    private static String read(Path file) {
        try {
            return ChildJvm.read(file);
        } catch (Exception e) {
            return e.toString();
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "time-out      | Q7460_CONVERSION=stuck | q7460 0x300 3 | hwgatek: q7460 0x0300 channel 3: time-out: the board stayed busy for a quarter second | Q7460 read channel:3 addr=0300 TIMEOUT",
        "read fails    | FAULTS=read-error      | inb 0x80      | hwgatek: inb 0x0080: no byte was transferred (-3) | _read error addr=0x0080",
        "write fails   | FAULTS=write-error     | outb 0x80 0x7f | hwgatek: outb 0x0080 0x7F: no byte was transferred (-3) | writePort write error addr=0x0080 byte=7F",
        "reading fails | FAULTS=read-error+     | q7460 0x300 12 | hwgatek: q7460 0x0300 channel 12: reading failed: status read at 0x0300: no byte was transferred (-3) | _read error addr=0x0300",
        "start pulse fails | FAULTS=write-error@2+ | q7460 0x300 3 | hwgatek: q7460 0x0300 channel 3: reading failed: control byte 0x03 to 0x0301: no byte was transferred (-3) | writePort write error addr=0x0301 byte=43",
        // Nothing at the address: one line for the board, not one time-out per channel.
        "no board      | Q7460=none             | q7460 0x300    | hwgatek: q7460 0x0300: no board answers at 0x0300 (its status register reads 0xFF) | Q7460 read channel:0 addr=0300 TIMEOUT"})
    void failuresGiveOneLineOnStderrAndExitStatus1(String title, String setting, String command,
            String error, String printed) throws Exception {
        int equals = setting.indexOf('=');
        ChildJvm.Result result = jvm().sim(setting.substring(0, equals), setting.substring(equals + 1))
                .runJar(command.split(" "));
        assertEquals(1, result.exit, result::toString);
        assertEquals(error + "\n", result.err);
        if (printed != null) {
            assertTrue(result.outLines().contains(printed), result::toString);
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"inb 0x10000", "outb 0x80 256", "q7460 0x300 16"})
    void badArgumentsTouchNoPort(String command) throws Exception {
        ChildJvm.Result result = jvm().sim("LOG", log().toString()).runJar(command.split(" "));
        assertEquals(2, result.exit, result::toString);
        assertTrue(result.err.contains("usage: java -jar hwgatek.jar"), result::toString);
        assertEquals(new ArrayList<String>(), logLines(), "transfers");
    }

    @ParameterizedTest
    @ValueSource(strings = {"--help", "inb --help", "outb -h", "q7460 0x300 --help"})
    void helpGoesToStdoutWithStatus0(String command) throws Exception {
        ChildJvm.Result result = jvm().runJar(command.split(" "));
        assertEquals(0, result.exit, result::toString);
        assertTrue(result.out.startsWith("usage: java -jar hwgatek.jar"), result::toString);
        assertEquals("", result.err);
    }

    /** Argument checks, in this JVM: none of them reaches the native class. */
    @ParameterizedTest(name = "[{index}] {0}")
    @CsvSource(delimiter = '|', value = {
        "''                        | usage: java -jar hwgatek.jar COMMAND",
        "peek 0x80                 | unknown command 'peek'",
        "inb                       | missing argument",
        "inb 0x80 0x81             | unexpected argument '0x81'",
        "inb x80                   | PORT 'x80' is not a number",
        "inb 0x                    | PORT '0x' is not a number",
        "inb +                     | PORT '+' is not a number",
        "inb +-5                   | PORT '+-5' is not a number",
        "inb 1e3                   | PORT '1e3' is not a number",
        "inb -1                    | PORT -1 is outside 0..0xFFFF",
        "inb 65536                 | PORT 65536 is outside 0..0xFFFF",
        "inb 99999999999999999999  | PORT 99999999999999999999 is outside 0..0xFFFF",
        "inb -0x99999999999999999  | PORT -0x99999999999999999 is outside 0..0xFFFF",
        "inb --csv 0x80            | unknown option '--csv'",
        "outb 0x80                 | missing argument",
        "outb 0x80 -129            | BYTE -129 is outside -128..255",
        "outb 0x80 0x100           | BYTE 0x100 is outside -128..255",
        "outb 0x10000 0            | PORT 0x10000 is outside 0..0xFFFF",
        "q7460                     | missing argument",
        "q7460 0xFFFF              | BASE 0xFFFF is outside 0..0xFFFE",
        "q7460 0x300 16            | channel 16 is outside 0..15",
        "q7460 0x300 -1            | channel -1 is outside 0..15",
        "q7460 0x300 0-16          | channel 16 is outside 0..15",
        "q7460 0x300 5-3           | channel range '5-3' runs backwards",
        "q7460 0x300 1,,2          | channel '' is not a number",
        "q7460 0x300 a             | channel 'a' is not a number",
        "q7460 0x300 --interval    | --interval needs a number",
        "q7460 0x300 --interval 0  | interval 0 is outside 1..",
        "q7460 0x300 --count=x     | count 'x' is not a number",
        "q7460 0x300 --csv=1       | --csv takes no value",
        "q7460 0x300 --verbose     | unknown option '--verbose'",
        // Numbers as C reads them: a leading 0 is octal, digits are ASCII.
        "inb 08                    | PORT '08' is not a number",
        "inb 0x\uFF21              | PORT '0x\uFF21' is not a number",
        "inb \u0661\u0662\u0668        | PORT '\u0661\u0662\u0668' is not a number",
        "q7460 0x300 019           | channel '019' is not a number",
        "q7460 0x300 020           | channel 020 is outside 0..15",
        // Options.
        "inb -- --csv              | PORT '--csv' is not a number",
        "inb 0x80 -o               | -o needs a file name",
        "q7460 --output            | --output needs a file name",
        "q7460 -a 0x300            | -a, --append goes with -o FILE",
        "inb --append -o - 0x80    | -a, --append goes with -o FILE",
        "q7460 --append=1 -o f 0x300 | --append takes no value",
        "q7460 --csv --interval 5 0x300 | --csv does not go with --interval or --count",
        "q7460 --count 2 --csv 0x300    | --csv does not go with --interval or --count",
        // serve: where it listens, its deadline, each channel once.
        "serve                          | missing argument",
        "serve 0x300 3,3                | channel 3 is named twice",
        "serve 0x300 0-15,15            | channel 15 is named twice",
        "serve --listen 9746 0x300      | --listen '9746' is not ADDRESS:PORT",
        "serve --listen :9746 0x300     | --listen ':9746' is not ADDRESS:PORT",
        "serve --listen=127.0.0.1:65536 0x300 | port 65536 is outside 0..0xFFFF",
        "serve --listen ::1:9746 0x300  | an IPv6 address goes in brackets, [::1]:PORT",
        "serve --listen 127.0.0.1:x 0x300 | port 'x' is not a number",
        "serve --listen                 | --listen needs a value",
        "serve --deadline 0 0x300       | deadline 0 is outside 1..2147483647",
        "serve --deadline 0x300         | missing argument",
        "serve --csv 0x300              | unknown option '--csv'",
        "q7460 --listen 127.0.0.1:0 0x300 | unknown option '--listen'"})
    void badArgumentsGetTheUsageAndStatus2(String command, String message) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        String[] args = command.isEmpty() ? new String[0] : command.trim().split(" +");
        int status = hwGateKTool.run(args, new PrintStream(out, true), new PrintStream(err, true));
        String errors = new String(err.toByteArray(), StandardCharsets.UTF_8);
        assertEquals(2, status, errors);
        assertEquals("", new String(out.toByteArray(), StandardCharsets.UTF_8));
        assertTrue(errors.contains(message), errors);
        assertTrue(errors.contains("usage: java -jar hwgatek.jar"), errors);
    }
}
