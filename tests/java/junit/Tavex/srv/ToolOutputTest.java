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
