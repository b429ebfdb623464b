// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.RandomAccessFile;
import java.lang.ProcessBuilder.Redirect;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The tool's output when it cannot take what the tool writes: a full device
 * or file system, a pipe whose reader left, a reader that stopped reading.
 * No reading may be lost while success is reported, and port access is
 * closed in every case.
 */
class ToolOutputTest {

    private static final String CHANNELS = "0-15";
    /** The 16 channels' readings in the simulator's default spread. */
    private static final String ROW_VALUES =
            ",0,1250,2500,3750,4998,-1250,-2500,-3750,-4998,100,-100,1,-1,312,-312,2048";

    /** 128 + SIGPIPE, what a shell reports when the reader of a pipe left: not the tool's own constant. */
    private static final int READER_LEFT = 141;

    private static final String HEADER = "time,ch0_mV,ch1_mV,ch2_mV,ch3_mV,ch4_mV,ch5_mV,ch6_mV,ch7_mV,ch8_mV,"
            + "ch9_mV,ch10_mV,ch11_mV,ch12_mV,ch13_mV,ch14_mV,ch15_mV";

    @TempDir
    Path dir;

    private Path log() {
        return dir.resolve("transfers.log");
    }

    private List<String> transfers() throws Exception {
        return Files.exists(log()) ? Files.readAllLines(log()) : new ArrayList<>();
    }

    private ChildJvm jvm() {
        return new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache")).sim("LOG", log().toString());
    }

    /** Start pulses (the channel with bit 0x40 on the control register): one per conversion. */
    private long conversions() throws Exception {
        return transfers().stream().filter(line -> line.matches("write 0x0301 0x4[0-9A-F]")).count();
    }

    private void assertClosedLast() throws Exception {
        List<String> transfers = transfers();
        assertEquals("close", transfers.get(transfers.size() - 1),
                () -> "last transfers: " + transfers.subList(Math.max(0, transfers.size() - 8), transfers.size()));
    }

    private Process start(ChildJvm jvm, List<String> command, Path out) throws Exception {
        return jvm.builder(command, out, dir.resolve("err")).start();
    }

    private String err() {
        try {
            return ChildJvm.read(dir.resolve("err"));
        } catch (java.io.IOException e) {
            return e.toString();
        }
    }

    private static void awaitExit(Process process, int seconds) throws Exception {
        if (!process.waitFor(seconds, TimeUnit.SECONDS)) {
            process.destroyForcibly().waitFor();
            throw new AssertionError("the tool did not end within " + seconds + " s");
        }
    }

    private static final String FOUR_CHANNELS_HEADER = "time,ch0_mV,ch1_mV,ch2_mV,ch3_mV";
    /** A row of channels 0-3 in the simulator's default spread, any time. */
    private static final String ROW = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,0,1250,2500,3750";

    private static List<String> lines(Path file) throws Exception {
        return Files.exists(file) ? Files.readAllLines(file) : new ArrayList<>();
    }

    /**
     * The example unit's own command, run, stopped as systemd stops it
     * (SIGTERM), and run again: the file holds one header, then every row
     * of both runs.
     */
    @Test
    void theExampleUnitsLogKeepsEveryRowAcrossARestart() throws Exception {
        Path unit = ChildJvm.built("sources").resolve("../../packaging/examples/hwgatek-logger.service")
                .normalize();
        String exec = Files.readAllLines(unit).stream().filter(line -> line.startsWith("ExecStart="))
                .findFirst().orElseThrow(() -> new AssertionError("no ExecStart in " + unit));
        List<String> words = new ArrayList<>(Arrays.asList(exec.substring("ExecStart=".length()).split(" ")));
        assertEquals("/usr/bin/hwgatek", words.remove(0));
        Path file = dir.resolve("q7460.csv");
        words.set(words.indexOf("-o") + 1, file.toString());
        assertTrue(words.get(words.size() - 1).equals("0-3"), words::toString);

        List<String> kept = new ArrayList<>();
        for (int run = 1; run <= 2; run++) {
            ChildJvm jvm = jvm();
            Process process = start(jvm, jvm.jarCommand(words.toArray(new String[0])), dir.resolve("out"));
            int before = kept.size();
            try {
                ChildJvm.await(() -> lines(file).size() >= before + 2 + (before == 0 ? 1 : 0),
                        () -> "two more rows in " + file);
                process.destroy(); // SIGTERM, as systemctl stop and restart
                awaitExit(process, ChildJvm.HANG_SECONDS);
            } finally {
                process.destroyForcibly();
            }
            assertEquals(143, process.exitValue(), this::err);
            List<String> now = lines(file);
            assertEquals(kept, now.subList(0, kept.size()), "the earlier rows are kept as they were");
            kept = now;
        }
        assertEquals(FOUR_CHANNELS_HEADER, kept.get(0));
        assertTrue(kept.size() >= 5, kept::toString);
        for (String row : kept.subList(1, kept.size())) {
            assertTrue(row.matches(ROW), "row " + row + " in " + kept);
        }
        assertTrue(Files.readString(file).endsWith("\n"));
    }

    /**
     * One row appended to a file as a crash or another layout left it.
     * In the file before and after: H the header of channels 0-3, R an
     * earlier row, {row} the new one, | a newline; '=' after means untouched.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = ';', nullValues = "-", value = {
        "no file                  ; -                           ; 0 ; H|{row}|   ; ",
        "an empty file            ; ''                          ; 0 ; H|{row}|   ; ",
        "the header alone         ; H|                          ; 0 ; H|{row}|   ; ",
        "whole rows               ; H|R|                        ; 0 ; H|R|{row}| ; ",
        "half a row               ; H|R|2026-12-13T10:00:00.00  ; 0 ; H|R|{row}| ; hwgatek: {file} ended in a line cut short: dropped its last 22 bytes",
        "half a header            ; time,ch0_m                  ; 0 ; H|{row}|   ; hwgatek: {file} ended in a line cut short: dropped its last 10 bytes",
        "other channels           ; time,ch0_mV,ch1_mV|R|       ; 2 ; =          ; hwgatek: {file} begins with the header 'time,ch0_mV,ch1_mV', but this command writes 'H': one file holds one layout, so append to another file",
        "other channels, half row ; time,ch0_mV|2026-12-13T10:0 ; 2 ; =          ; hwgatek: {file} begins with the header 'time,ch0_mV', but this command writes 'H': one file holds one layout, so append to another file",
        "a table, not a log       ; '  channel     mV|      0      0|' ; 2 ; = ; hwgatek: {file} begins with the header '  channel     mV', but this command writes 'H': one file holds one layout, so append to another file"})
    void appendingKeepsOneLayoutAndWholeRows(String title, String before, int status, String after,
            String message) throws Exception {
        Path file = dir.resolve("log.csv");
        String old = "2026-12-13T09:00:00.000Z,0,1250,2500,3750";
        if (before != null) {
            Files.writeString(file, before.replace("H", FOUR_CHANNELS_HEADER).replace("R", old).replace("|", "\n"));
        }
        String original = before == null ? null : Files.readString(file);
        ChildJvm.Result result = jvm().runJar("q7460", "--count", "1", "-a", "-o", file.toString(), "0x300", "0-3");
        assertEquals(status, result.exit, result::toString);
        assertEquals(message == null ? "" : message.replace("{file}", file.toString()).replace("'H'", "'" + FOUR_CHANNELS_HEADER + "'")
                + "\n", result.err);
        String text = Files.readString(file);
        if (after.equals("=")) {
            assertEquals(original, text);
            assertEquals(new ArrayList<String>(), transfers(), "port access is not opened");
        } else {
            assertEquals(after.replace("H", FOUR_CHANNELS_HEADER).replace("R", old).replace("|", "\n"),
                    text.replaceFirst(ROW + "\n$", "{row}\n"), text);
        }
    }

    /** A file that cannot be opened for appending: said, status 1, and port access never opened. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = ';', value = {
        "a folder         ; .           ; Is a directory",
        "no such folder   ; none/log.csv ; No such file or directory"})
    void aFileThatCannotBeAppendedToIsSaidBeforePortAccess(String title, String name, String reason)
            throws Exception {
        Path file = dir.resolve(name).normalize();
        ChildJvm.Result result = jvm().runJar("q7460", "--count", "1", "-a", "-o", file.toString(), "0x300", "0-3");
        assertEquals(1, result.exit, result::toString);
        assertEquals("hwgatek: cannot append to " + file + ": " + reason + "\n", result.err);
        assertEquals(new ArrayList<String>(), transfers());
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"inb 0x80", "q7460 0x300 0-3", "q7460 --csv 0x300 0-3", "--version", "--help"})
    void aFullDeviceAsStandardOutputIsReportedWithStatus1(String command) throws Exception {
        ChildJvm jvm = jvm();
        Process process = start(jvm, jvm.jarCommand(command.split(" ")), Paths.get("/dev/full"));
        awaitExit(process, ChildJvm.HANG_SECONDS);
        assertEquals(1, process.exitValue(), this::err);
        assertEquals("hwgatek: cannot write standard output: No space left on device\n", err());
        if (!command.startsWith("--")) {
            assertClosedLast();
        }
    }

    @Test
    void aLogEndsQuietlyWithinOneRowWhenItsReaderLeaves() throws Exception {
        ChildJvm jvm = jvm();
        ProcessBuilder builder = jvm.builder(jvm.jarCommand("q7460", "--interval", "20", "0x300", "0-1"),
                dir.resolve("out"), dir.resolve("err"));
        Process process = builder.redirectOutput(Redirect.PIPE).start();
        long atClose;
        try {
            BufferedReader reader = new BufferedReader(
                    new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII));
            assertEquals("time,ch0_mV,ch1_mV", reader.readLine());
            assertTrue(reader.readLine().endsWith("Z,0,1250"));
            process.getInputStream().close(); // as head -2 exits
            atClose = conversions();
            awaitExit(process, ChildJvm.HANG_SECONDS);
        } finally {
            process.destroyForcibly();
        }
        assertEquals(READER_LEFT, process.exitValue(), this::err);
        assertEquals("", err());
        assertClosedLast();
        // The row under way when the reader left is the last one read: its
        // write is the one that fails.
        long after = conversions() - atClose;
        assertTrue(after <= 2, after + " channels were read after the reader left");
    }

    /**
     * A reader that is gone before the tool writes: the pipe's read end is
     * closed as soon as the child is started, long before a JVM can start.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"inb 0x80", "q7460 --csv 0x300 0-3"})
    void aOneShotCommandWhoseReaderIsGoneEndsQuietly(String command) throws Exception {
        ChildJvm jvm = jvm();
        ProcessBuilder builder = jvm.builder(jvm.jarCommand(command.split(" ")), dir.resolve("out"),
                dir.resolve("err"));
        Process process = builder.redirectOutput(Redirect.PIPE).start();
        process.getInputStream().close();
        awaitExit(process, ChildJvm.HANG_SECONDS);
        assertEquals(READER_LEFT, process.exitValue(), this::err);
        assertEquals("", err());
        assertClosedLast();
    }

    /**
     * A log onto a file system that fills up: a 16 kB tmpfs where this test
     * may mount one (root with CAP_SYS_ADMIN), or a file size limit
     * (prlimit), under which the simulator's log, a file too, is not kept.
     * A limit of 100 bytes cuts the header line itself (123 bytes), but not
     * the message on stderr, a file too: no part of the header is kept.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "full tmpfs                      | 0",
        "file size limit of 256 kB       | 262144",
        "file size limit below a line    | 100"})
    void aLogOntoAFullFileSystemEndsAtItsLastWholeRow(String kind, long sizeLimit) throws Exception {
        boolean tmpfs = sizeLimit == 0;
        Path folder = dir.resolve("small");
        Files.createDirectories(folder);
        Path file = folder.resolve("log.csv");
        ChildJvm jvm = new ChildJvm().option("-Dhwgatek.library.path=" + ChildJvm.built("library"),
                "-XX:-UsePerfData");
        List<String> command = new ArrayList<>();
        String cause;
        if (tmpfs) {
            assumeTrue(run("mount", "-t", "tmpfs", "-o", "size=16k", "hwgatek-test", folder.toString()) == 0,
                    "this test may not mount a tmpfs");
            jvm.sim("LOG", log().toString());
            cause = "No space left on device";
        } else {
            assumeTrue(Files.isExecutable(Paths.get("/usr/bin/prlimit")), "needs util-linux prlimit");
            // The shim goes into the JVM alone: prlimit's word size may differ.
            command.addAll(Arrays.asList("/usr/bin/prlimit", "--fsize=" + sizeLimit, "env",
                    "LD_PRELOAD=" + ChildJvm.built("shim")));
            cause = "File too large";
        }
        try {
            command.addAll(jvm.jarCommand("q7460", "--interval", "1", "-o", file.toString(), "0x300", CHANNELS));
            ProcessBuilder builder = jvm.builder(command, dir.resolve("out"), dir.resolve("err"));
            if (!tmpfs) {
                builder.environment().remove("LD_PRELOAD");
            }
            Process process = builder.start();
            awaitExit(process, ChildJvm.HANG_SECONDS);
            assertEquals(1, process.exitValue(), this::err);
            assertEquals("hwgatek: cannot write " + file + ": " + cause + "\n", err());

            String text = ChildJvm.read(file);
            if (sizeLimit > 0 && sizeLimit <= HEADER.length()) {
                assertEquals("", text, "no part of the header is kept");
                return;
            }
            assertTrue(text.endsWith("\n"), "the file ends with a whole row");
            List<String> rows = ChildJvm.Result.lines(text);
            assertEquals(HEADER, rows.get(0));
            assertTrue(rows.size() > 2, rows::toString);
            for (String row : rows.subList(1, rows.size())) {
                assertTrue(row.matches("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z"
                        + ROW_VALUES), row);
            }
            if (tmpfs) {
                // Every row read was written, but for the one that failed: the first.
                // Channel 0's start pulses count the rows (channel 12's true -1 is read twice).
                long rowsRead = transfers().stream().filter(line -> line.equals("write 0x0301 0x40")).count();
                assertEquals(rows.size() - 1 + 1, rowsRead);
                assertClosedLast();
            }
        } finally {
            if (tmpfs) {
                run("umount", folder.toString());
            }
        }
    }

    private static int run(String... command) throws Exception {
        Process process = new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(Redirect.DISCARD).start();
        return process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS) ? process.exitValue() : -1;
    }

    /**
     * Ctrl-C while the log is stuck writing into a FIFO whose reader stopped
     * reading: the tool still ends, and closes port access first. The test
     * holds both ends of the FIFO, so the writer blocks rather than failing.
     */
    @Test
    void ctrlCEndsALogStuckOnAReaderThatStoppedReading() throws Exception {
        Path fifo = dir.resolve("fifo");
        assertEquals(0, run("mkfifo", fifo.toString()));
        try (RandomAccessFile reader = new RandomAccessFile(fifo.toFile(), "rw")) {
            ChildJvm jvm = jvm();
            // Few conversions a row's worth of bytes, so that the pipe fills soon.
            Process process = start(jvm, jvm.jarCommand("q7460", "--interval", "1", "0x300", "4,8"), fifo);
            long atSignal;
            try {
                assertEquals("time,ch4_mV,ch8_mV", reader.readLine());
                assertTrue(reader.readLine().endsWith("Z,4998,-4998"));
                // No more reading: the pipe fills, and the tool blocks in its write.
                ChildJvm.await(() -> blockedWritingAPipe(process.pid()),
                        () -> "the tool is blocked writing into the FIFO");
                assertTrue(blockedWritingAPipe(process.pid()), "the tool is blocked writing into the FIFO");
                atSignal = conversions();
                new ProcessBuilder("kill", "-INT", String.valueOf(process.pid())).start().waitFor();
                awaitExit(process, ChildJvm.HANG_SECONDS);
            } finally {
                process.destroyForcibly();
            }
            assertEquals(130, process.exitValue(), this::err);
            assertClosedLast();
            assertEquals(atSignal, conversions(), "no channel is read after Ctrl-C");
        }
    }

    /** Whether a thread of the process sleeps in the kernel's pipe write. */
    private static boolean blockedWritingAPipe(long pid) throws Exception {
        Path tasks = Paths.get("/proc", String.valueOf(pid), "task");
        List<Path> threads = new ArrayList<>();
        try (java.util.stream.Stream<Path> list = Files.list(tasks)) {
            list.forEach(threads::add);
        } catch (java.io.IOException gone) {
            return false;
        }
        for (Path thread : threads) {
            try {
                String wchan = new String(Files.readAllBytes(thread.resolve("wchan")), StandardCharsets.US_ASCII);
                if (wchan.contains("pipe_write")) {
                    return true;
                }
            } catch (java.io.IOException gone) {
                // The thread ended meanwhile.
            }
        }
        return false;
    }
}
