package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The lock between programs: two hwgatek logs, or an application and a log,
 * on one board shared between processes by the simulator
 * (HWGATEK_SIM_SHARED), each reading right because every conversation is
 * whole in the board's transfer log; the lock free after every way a
 * command ends; the wait that is said and given up; the command without a
 * lock file; and hwGateKLock in this JVM.
 */
class LockTest {

    private static final int BASE = 0x280;
    private static final Map<Integer, Integer> MILLIVOLTS = new TreeMap<>();

    static {
        MILLIVOLTS.put(3, -941);
        MILLIVOLTS.put(15, -4705);
    }

    @TempDir
    Path dir;

    private final List<Process> started = new ArrayList<>();

    @AfterEach
    void stopWhatIsLeft() throws InterruptedException {
        for (Process process : started) {
            process.destroyForcibly().waitFor();
        }
        System.clearProperty(hwGateKLock.FILE_PROPERTY);
    }

    private Path lockFile() {
        return dir.resolve("hwgatek.lock");
    }

    private Path log() {
        return dir.resolve("transfers.log");
    }

    /** A JVM on the board at 0x280 shared through a file, with the test's lock file. */
    private ChildJvm jvm() {
        // Never busy: the library's busy wait, which looks at the process's
        // processor time, cannot time out while the JVM compiles beside it.
        return new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache"))
                .env(hwGateKLock.FILE_VARIABLE, lockFile().toString())
                .sim("Q7460", ToolPortAccess.hex(BASE)).sim("Q7460_MV", "3=-941,15=-4705")
                .sim("Q7460_CONVERSION", "reads:0")
                .sim("SHARED", dir.resolve("board").toString()).sim("LOG", log().toString());
    }

    /** Real time: the library's pauses are real, so that conversations overlap as on a PC. */
    private ChildJvm realTime() {
        return jvm().sim("TIME", "real");
    }

    private Process start(ChildJvm jvm, String name, String... args) throws IOException {
        Process process = jvm.start(jvm.jarCommand(args), dir.resolve(name + ".out"), dir.resolve(name + ".err"));
        started.add(process);
        return process;
    }

    private String err(String name) throws IOException {
        return ChildJvm.read(dir.resolve(name + ".err"));
    }

    /** Rows of a log's CSV file, without its header. */
    private List<String> rows(String name) throws IOException {
        Path csv = dir.resolve(name + ".csv");
        List<String> lines = Files.exists(csv) ? Files.readAllLines(csv) : new ArrayList<>();
        return lines.isEmpty() ? lines : lines.subList(1, lines.size());
    }

    /** Waits for what the test needs; the bound only keeps a broken build from hanging. */
    private void await(String what, BooleanSupplier done) throws Exception {
        ChildJvm.await(() -> {
            if (done.getAsBoolean()) {
                return true;
            }
            for (Process process : started) {
                assertTrue(process.isAlive() || done.getAsBoolean(), () -> "a child ended before " + what);
            }
            return false;
        }, () -> "never: " + what);
    }

    private int rowCount(String name) {
        try {
            return rows(name).size();
        } catch (IOException e) {
            return 0;
        }
    }

    /** Sends the signal and waits for the end; the exit status. */
    private int signal(Process process, String signal) throws Exception {
        new ProcessBuilder("kill", "-" + signal, String.valueOf(process.pid())).start().waitFor();
        assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "stopped by SIG" + signal);
        started.remove(process);
        return process.exitValue();
    }

    /** True when nothing holds the lock file; this JVM takes and drops it to see. */
    private boolean lockIsFree() throws IOException {
        try (FileChannel channel = FileChannel.open(lockFile(), StandardOpenOption.READ, StandardOpenOption.WRITE);
                FileLock lock = channel.tryLock()) {
            return lock != null;
        }
    }

    /**
     * The board's transfer log, read and write lines only, cut into runs of
     * one process each. Every run must be whole conversations of that
     * process's channel (three control bytes, status reads, the two data
     * bytes): another process's transfer inside a conversation cuts it.
     * Returns the process of each run, in order.
     */
    private List<String> assertWholeConversations() throws IOException {
        List<String> runs = new ArrayList<>();
        Map<String, Pattern> conversation = new LinkedHashMap<>();
        StringBuilder run = new StringBuilder();
        String current = null;
        for (String line : Files.readAllLines(log())) {
            int space = line.indexOf(' ');
            String pid = line.substring(0, space);
            String transfer = line.substring(space + 1);
            if (!transfer.startsWith("read ") && !transfer.startsWith("write ")) {
                continue;
            }
            if (!pid.equals(current)) {
                assertWhole(current, run, conversation);
                runs.add(pid);
                current = pid;
                run.setLength(0);
            }
            if (!conversation.containsKey(pid)) {
                int channel = Integer.decode(transfer.substring(transfer.lastIndexOf(' ') + 1)) & 0x0F;
                conversation.put(pid, conversationOf(channel));
            }
            run.append(transfer).append(';');
        }
        assertWhole(current, run, conversation);
        return runs;
    }

    private static Pattern conversationOf(int channel) {
        String control = "write " + ToolPortAccess.hex(BASE + 1) + " 0x%02X;";
        String data = "read " + ToolPortAccess.hex(BASE + 1) + " = 0x[0-9A-F]{2};";
        return Pattern.compile(String.format(control + control + control, channel, channel | 0x40, channel)
                + "(?:read " + ToolPortAccess.hex(BASE) + " = 0x[0-9A-F]{2};)+"
                + String.format(control, channel | 0x20) + data + String.format(control, channel | 0x10) + data);
    }

    private static void assertWhole(String pid, CharSequence run, Map<String, Pattern> conversation) {
        if (pid == null) {
            return;
        }
        Matcher matcher = conversation.get(pid).matcher(run);
        for (int at = 0; at < run.length(); at = matcher.end()) {
            matcher.region(at, run.length());
            final int from = at;
            assertTrue(matcher.lookingAt(), () -> "process " + pid + ": not a whole conversation at "
                    + run.subSequence(from, Math.min(run.length(), from + 400)));
        }
    }

    /** How many readings of the rows in `name`.csv are the channel's, and a summary of the rest. */
    private String tally(String name, int channel) throws IOException {
        Map<String, Integer> found = new TreeMap<>();
        for (String row : rows(name)) {
            found.merge(row.substring(row.indexOf(',') + 1), 1, Integer::sum);
        }
        String expected = String.valueOf(MILLIVOLTS.get(channel));
        int right = found.getOrDefault(expected, 0);
        found.remove(expected);
        String summary = "channel " + channel + " (want " + expected + "): " + right + " of " + rows(name).size()
                + " right" + (found.isEmpty() ? "" : ", others " + found);
        System.out.println(summary);
        return summary;
    }

    @Test
    void twoLogsOnOneBoardEachReadOnlyTheirOwnChannelAndStopOnCtrlCAndSigterm() throws Exception {
        Process a = start(realTime(), "a", "q7460", "--interval", "1", "-o", dir.resolve("a.csv").toString(),
                ToolPortAccess.hex(BASE), "3");
        Process b = start(realTime(), "b", "q7460", "--interval", "1", "-o", dir.resolve("b.csv").toString(),
                ToolPortAccess.hex(BASE), "15");
        // Both logging, then 300 more rows each: those overlapped the other log.
        await("both logs write rows", () -> rowCount("a") > 0 && rowCount("b") > 0);
        int a0 = rowCount("a");
        int b0 = rowCount("b");
        await("300 rows more in each log", () -> rowCount("a") >= a0 + 300 && rowCount("b") >= b0 + 300);

        assertEquals(130, signal(a, "INT"), "exit after Ctrl-C");
        assertEquals(143, signal(b, "TERM"), "exit after SIGTERM");
        String tallies = tally("a", 3) + "\n" + tally("b", 15) + "\n" + err("a") + err("b");
        assertTrue(rows("a").stream().allMatch(row -> row.endsWith("Z,-941")), tallies);
        assertTrue(rows("b").stream().allMatch(row -> row.endsWith("Z,-4705")), tallies);
        // Only the line each says when a signal stops it.
        assertEquals(ToolPortAccess.STOPPING + "\n" + ToolPortAccess.STOPPING + "\n", err("a") + err("b"));

        // Whole readings from each in turn, none cut, the last ones included.
        List<String> runs = assertWholeConversations();
        System.out.println(runs.size() + " turns between the two logs");
        assertTrue(runs.contains(String.valueOf(a.pid())) && runs.contains(String.valueOf(b.pid())), runs::toString);
        assertTrue(lockIsFree(), "the lock after Ctrl-C and SIGTERM");
    }

    @Test
    void anApplicationHoldingTheLockPerReadingBesideTheToolReadsRight() throws Exception {
        Process tool = start(realTime(), "tool", "q7460", "--interval", "1", "-o",
                dir.resolve("tool.csv").toString(), ToolPortAccess.hex(BASE), "15");
        await("the log writes rows", () -> rowCount("tool") > 0);
        ChildJvm.Result application = realTime()
                .option("-Dhwgatek.library.path=" + ChildJvm.built("library"))
                .runClass(ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar"), "Tavex.srv.LockUser",
                        "reads", ToolPortAccess.hex(BASE), "3", "-941", "100");
        assertEquals(143, signal(tool, "TERM"));
        assertEquals(0, application.exit, application::toString);
        assertEquals("right=100 wrong=0\n", application.err);
        String tally = tally("tool", 15);
        assertTrue(rows("tool").stream().allMatch(row -> row.endsWith("Z,-4705")), tally + "\n" + err("tool"));

        // The two took turns: a reading of the tool between two of the application's.
        List<String> runs = assertWholeConversations();
        String log = String.valueOf(tool.pid());
        int first = -1;
        int last = -1;
        for (int i = 0; i < runs.size(); i++) {
            if (!runs.get(i).equals(log)) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        assertTrue(runs.subList(Math.max(0, first), last + 1).contains(log), runs::toString);
        assertTrue(lockIsFree(), "the lock after both ended");
    }

    @Test
    void aFailingLogReleasesTheLockAfterEachReading() throws Exception {
        // Every transfer of the log's fails: its readings fail one after another.
        Process failing = start(realTime().sim("FAULTS", "read-error+"), "failing",
                "q7460", "--interval", "1", "-o", dir.resolve("failing.csv").toString(), ToolPortAccess.hex(BASE), "3");
        await("failed readings", () -> rowCount("failing") > 2);
        // A reading beside it gets the lock, within a bound that it would reach if the lock had leaked.
        ChildJvm.Result beside = realTime().option("-D" + ToolLock.BOUND_PROPERTY + "=5000")
                .runJar("q7460", "--csv", ToolPortAccess.hex(BASE), "15");
        assertTrue(failing.isAlive(), "the failing log still runs");
        assertEquals(0, beside.exit, beside::toString);
        assertEquals("channel,mV\n15,-4705\n", beside.out);
        assertEquals("", beside.err);
        assertTrue(rows("failing").stream().allMatch(row -> row.endsWith("Z,")), rows("failing")::toString);
        assertTrue(err("failing").contains("hwgatek: q7460 0x0280 channel 3: reading failed"), err("failing"));
        assertEquals(143, signal(failing, "TERM"));
        assertTrue(lockIsFree(), "the lock after the failing log ended");
    }

    @Test
    void aWaitIsSaidAndEndsWhenTheOtherProgramLetsGo() throws Exception {
        String waiting = "hwgatek: waiting for another program using the ports (lock " + lockFile() + ")\n";
        Files.createFile(lockFile());
        try (FileChannel channel = FileChannel.open(lockFile(), StandardOpenOption.WRITE)) {
            FileLock held = channel.lock();
            // The wait's bound: the transfer fails, and no port is touched.
            ChildJvm.Result gaveUp = jvm().option("-D" + ToolLock.NOTICE_PROPERTY + "=0",
                    "-D" + ToolLock.BOUND_PROPERTY + "=1000").runJar("inb", "0x80");
            assertEquals(1, gaveUp.exit, gaveUp::toString);
            assertEquals(waiting + "hwgatek: inb 0x0080: gave up after 1 s waiting for another program using"
                    + " the ports (lock " + lockFile() + ")\n", gaveUp.err);
            assertTrue(Files.readAllLines(log()).stream().noneMatch(line -> line.contains(" read ")),
                    "no transfer");

            // Ctrl-C ends the wait: no transfer, no row.
            Process stopped = start(jvm().option("-D" + ToolLock.NOTICE_PROPERTY + "=0"), "stopped",
                    "q7460", "--interval", "1", "-o", dir.resolve("stopped.csv").toString(), ToolPortAccess.hex(BASE), "3");
            await("the wait is said", () -> said("stopped"));
            assertEquals(130, signal(stopped, "INT"));
            assertEquals(waiting + ToolPortAccess.STOPPING + "\n", err("stopped"));
            assertEquals(new ArrayList<String>(), rows("stopped"));
            String pid = stopped.pid() + " ";
            assertEquals(0, Files.readAllLines(log()).stream()
                    .filter(line -> line.startsWith(pid) && (line.contains(" read ") || line.contains(" write ")))
                    .count(), "transfers after Ctrl-C");

            // Said once, then the reading when the lock is let go.
            Process reading = start(jvm().option("-D" + ToolLock.NOTICE_PROPERTY + "=0"), "reading",
                    "q7460", "--csv", ToolPortAccess.hex(BASE), "3");
            await("the wait is said", () -> said("reading"));
            held.release();
            assertTrue(reading.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "reading done");
            assertEquals(0, reading.exitValue());
            assertEquals("channel,mV\n3,-941\n", ChildJvm.read(dir.resolve("reading.out")));
            assertEquals(waiting, err("reading"));
        }
    }

    private boolean said(String name) {
        try {
            return err(name).contains("waiting");
        } catch (IOException e) {
            return false;
        }
    }

    @Test
    void withoutALockFileTheToolSaysSoOnceAndGoesOn() throws Exception {
        // Not even root may create a file there.
        ChildJvm.Result result = jvm().env(hwGateKLock.FILE_VARIABLE, "/sys/hwgatek.lock")
                .runJar("q7460", "--csv", ToolPortAccess.hex(BASE), "3,15");
        assertEquals(0, result.exit, result::toString);
        assertEquals("channel,mV\n3,-941\n15,-4705\n", result.out);
        assertEquals("hwgatek: no lock between programs (cannot lock /sys/hwgatek.lock: permission denied);"
                + " going on without it\n", result.err);
    }

    /** Another JVM using hwGateKLock, answering one request at a time (see LockUser serve). */
    private final class OtherJvm implements AutoCloseable {
        private final Process process;
        private final Path err = dir.resolve("other.err");
        private int answers;

        OtherJvm() throws IOException {
            ChildJvm jvm = new ChildJvm().env(hwGateKLock.FILE_VARIABLE, lockFile().toString());
            process = jvm.start(jvm.classCommand(ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar"),
                    "Tavex.srv.LockUser", "serve"), dir.resolve("other.out"), err);
            started.add(process);
        }

        String ask(String request) throws Exception {
            process.getOutputStream().write((request + "\n").getBytes(StandardCharsets.UTF_8));
            process.getOutputStream().flush();
            answers++;
            await("the other JVM answers " + request, () -> lines().size() >= answers);
            return lines().get(answers - 1);
        }

        private List<String> lines() {
            try {
                return ChildJvm.Result.lines(ChildJvm.read(err));
            } catch (IOException e) {
                return new ArrayList<>();
            }
        }

        @Override
        public void close() throws IOException {
            process.getOutputStream().close();
            try {
                assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "the other JVM ends");
            } catch (InterruptedException e) {
                throw new AssertionError(e);
            }
            assertEquals(0, process.exitValue(), () -> lines().toString());
        }
    }

    private static <T> T onAnotherThread(Callable<T> call) throws Exception {
        ExecutorService thread = Executors.newSingleThreadExecutor();
        try {
            return thread.submit(call).get();
        } finally {
            thread.shutdown();
        }
    }

    /** Whether another thread of this JVM gets the lock at once (and lets it go). */
    private static boolean anotherThreadGetsIt() throws Exception {
        return onAnotherThread(() -> {
            try (hwGateKLock lock = hwGateKLock.tryAcquire(0, TimeUnit.SECONDS)) {
                return lock != null;
            }
        });
    }

    @Test
    void hwGateKLockKeepsOutOtherJvmsAndOtherThreadsAndNests() throws Exception {
        System.setProperty(hwGateKLock.FILE_PROPERTY, lockFile().toString());
        try (OtherJvm other = new OtherJvm()) {
            hwGateKLock outer = hwGateKLock.acquire();
            hwGateKLock inner = hwGateKLock.acquire();
            assertTrue(inner.betweenPrograms());
            assertNull(inner.problem());
            assertFalse(anotherThreadGetsIt());
            assertEquals("held", other.ask("try"));
            inner.close();
            inner.close(); // again: nothing
            assertEquals("held", other.ask("try"), "after the inner close");
            outer.close();
            assertEquals("free", other.ask("try"), "after the outer close");
            assertTrue(anotherThreadGetsIt());
            assertEquals("rw-rw-rw-", PosixFilePermissions.toString(Files.getPosixFilePermissions(lockFile())));

            // The other JVM holds it: this one waits, and gets it when it is let go.
            assertEquals("locked", other.ask("hold"));
            assertNull(hwGateKLock.tryAcquire(100, TimeUnit.MILLISECONDS));
            assertEquals("released", other.ask("release"));
            try (hwGateKLock lock = hwGateKLock.acquire()) {
                assertTrue(lock.betweenPrograms());
            }
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "no folder for it | missing/hwgatek.lock | no such file or directory",
        "a folder         | folder               | Is a directory",
        "not even root    | /sys/hwgatek.lock    | permission denied"})
    void withoutALockFileOnlyThisJvmsThreadsAreKeptApart(String title, String file, String reason)
            throws Exception {
        Files.createDirectories(dir.resolve("folder"));
        Path path = dir.resolve(file);
        System.setProperty(hwGateKLock.FILE_PROPERTY, path.toString());
        try (hwGateKLock lock = hwGateKLock.acquire()) {
            assertFalse(lock.betweenPrograms());
            assertEquals("cannot lock " + path + ": " + reason, lock.problem());
            assertFalse(anotherThreadGetsIt());
        }
        assertTrue(anotherThreadGetsIt(), "after the close");
    }
}
