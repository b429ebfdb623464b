// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.Files;
import java.nio.file.LinkOption;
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
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The lock between programs: two hwgatek logs, or an application and a log,
 * on one board shared between processes by the simulator
 * (HWGATEK_SIM_SHARED), each reading right because every conversation is
 * whole in the board's transfer log; the lock free after every way a
 * command ends; the wait that is said and given up; the command without a
 * lock file; copies of hwGateKLock in several class loaders of one JVM;
 * what another user may do at the lock's path; and hwGateKLock in this JVM.
 */
class LockTest {

    private static final int BASE = 0x280;
    private static final Map<Integer, Integer> MILLIVOLTS = new TreeMap<>();

    static {
        MILLIVOLTS.put(3, -941);
        MILLIVOLTS.put(4, 1250);
        MILLIVOLTS.put(5, -2500);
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
                .sim("Q7460", ToolPortAccess.hex(BASE)).sim("Q7460_MV", "3=-941,4=1250,5=-2500,15=-4705")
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
        int status = signal(failing, "TERM");
        assertEquals(143, status, err("failing"));
        assertTrue(lockIsFree(), "the lock after the failing log ended");
    }

    @Test
    void aWaitIsSaidAndEndsWhenTheOtherProgramLetsGo() throws Exception {
        String waiting = "hwgatek: waiting for another program using the ports (lock " + lockFile() + ")\n";
        Files.createFile(lockFile(), PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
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

    private String errSoFar(String name) {
        try {
            return err(name);
        } catch (IOException e) {
            return "";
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
    void withoutALockTheToolStopsBeforeItsFirstTransferUnlessToldToGoOn() throws Exception {
        // Not even root may create a file there.
        String cannot = "hwgatek: cannot lock /sys/hwgatek.lock: permission denied";
        ChildJvm.Result stopped = jvm().env(hwGateKLock.FILE_VARIABLE, "/sys/hwgatek.lock")
                .runJar("q7460", "--csv", ToolPortAccess.hex(BASE), "3,15");
        assertEquals(1, stopped.exit, stopped::toString);
        assertEquals("", stopped.out);
        assertEquals(cannot + "\n", stopped.err);
        assertEquals(0, transfers(), "transfers without the lock");

        ChildJvm.Result goesOn = jvm().env(hwGateKLock.FILE_VARIABLE, "/sys/hwgatek.lock")
                .runJar("q7460", "--without-lock", "--csv", ToolPortAccess.hex(BASE), "3,15");
        assertEquals(0, goesOn.exit, goesOn::toString);
        assertEquals("channel,mV\n3,-941\n15,-4705\n", goesOn.out);
        assertEquals(cannot + "; going on without the lock (--without-lock)\n", goesOn.err);
    }

    /** The read and write lines of the board's transfer log so far. */
    private long transfers() throws IOException {
        if (!Files.exists(log())) {
            return 0;
        }
        return Files.readAllLines(log()).stream().filter(line -> line.contains(" read ") || line.contains(" write "))
                .count();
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
            send(request);
            return answer(request);
        }

        void send(String request) throws IOException {
            process.getOutputStream().write((request + "\n").getBytes(StandardCharsets.UTF_8));
            process.getOutputStream().flush();
        }

        String answer(String request) throws Exception {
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
            assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(lockFile())));

            // The other JVM holds it: this one waits, and gets it when it is let go.
            assertEquals("locked", other.ask("hold"));
            assertNull(hwGateKLock.tryAcquire(100, TimeUnit.MILLISECONDS));
            assertEquals("released", other.ask("release"));
            try (hwGateKLock lock = hwGateKLock.acquire()) {
                assertTrue(lock.betweenPrograms());
            }
        }
    }

    /** The other JVM's lock on the turn (byte 1), in /proc/locks: it waits for the lock. */
    private boolean waitsWithTheTurn(OtherJvm other) {
        try {
            String inode = ":" + Files.getAttribute(lockFile(), "unix:ino");
            String pid = String.valueOf(other.process.pid());
            return Files.readAllLines(java.nio.file.Paths.get("/proc/locks")).stream()
                    .map(line -> line.trim().split("\\s+"))
                    .anyMatch(word -> word.length == 8 && word[1].equals("POSIX") && word[4].equals(pid)
                            && word[5].endsWith(inode) && word[6].equals("1") && word[7].equals("1"));
        } catch (IOException e) {
            return false;
        }
    }

    @Test
    void aWaitingProgramHasTheTurnAndAGiveUpLeavesItToOthers() throws Exception {
        System.setProperty(hwGateKLock.FILE_PROPERTY, lockFile().toString());
        try (OtherJvm other = new OtherJvm()) {
            // The other JVM waits while this one holds the lock: letting go and
            // taking it again at once, this one does not get in first.
            hwGateKLock held = hwGateKLock.acquire();
            other.send("hold");
            await("the other JVM waits with the turn", () -> waitsWithTheTurn(other));
            held.close();
            hwGateKLock again = hwGateKLock.tryAcquire(0, TimeUnit.SECONDS);
            if (again != null) {
                again.close();
            }
            assertNull(again, "taken again at once, past the program waiting with the turn");
            assertEquals("locked", other.answer("hold"));

            // A wait given up leaves the turn: the other program can take the lock again.
            assertNull(hwGateKLock.tryAcquire(200, TimeUnit.MILLISECONDS));
            assertEquals("released", other.ask("release"));
            assertEquals("free", other.ask("try"), "after this JVM gave up its wait");
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "no folder for its folder | missing/deeper/hwgatek.lock | cannot make the folder {dir}/missing/deeper: no such file or directory",
        "a folder                 | folder                      | it is a folder",
        "not even root            | /sys/hwgatek.lock           | permission denied"})
    void aLockThatCannotBeHadIsAnExceptionNamingTheFileAndTheCause(String title, String file, String reason)
            throws Exception {
        Files.createDirectories(dir.resolve("folder"));
        Path path = dir.resolve(file);
        System.setProperty(hwGateKLock.FILE_PROPERTY, path.toString());
        String message = "cannot lock " + path + ": " + reason.replace("{dir}", dir.toString());
        assertEquals(message, assertThrows(hwGateKLock.CannotLock.class, hwGateKLock::acquire).getMessage());
        assertEquals(message, assertThrows(hwGateKLock.CannotLock.class,
                () -> hwGateKLock.tryAcquire(1, TimeUnit.SECONDS)).getMessage());
        // Nothing left held: another thread meets the same failure, not a wait.
        assertEquals(message, onAnotherThread(() -> {
            try {
                return hwGateKLock.tryAcquire(0, TimeUnit.SECONDS) == null ? "held" : "a lock";
            } catch (hwGateKLock.CannotLock e) {
                return e.getMessage();
            }
        }));
    }

    /**
     * Copies of the class in 2 or 3 class loaders of one JVM, each reading
     * its own channel under its own copy of the lock, beside a log in
     * another process: every reading right, and the kernel's lock in place
     * whenever a copy holds it.
     */
    @ParameterizedTest(name = "{0} class loaders")
    @ValueSource(ints = {2, 3})
    void copiesInSeveralClassLoadersShareOneLockBesideALog(int loaders) throws Exception {
        Process tool = start(realTime(), "tool", "q7460", "--interval", "1", "-o",
                dir.resolve("tool.csv").toString(), ToolPortAccess.hex(BASE), "15");
        await("the log writes rows", () -> rowCount("tool") > 0);
        List<String> args = new ArrayList<>(java.util.Arrays.asList("turns", ChildJvm.built("jar").toString(),
                ToolPortAccess.hex(BASE), String.valueOf(loaders), "100"));
        for (int channel = 3; channel < 3 + loaders; channel++) {
            args.add(channel + "=" + MILLIVOLTS.get(channel));
        }
        ChildJvm.Result copies = realTime().option("-Dhwgatek.library.path=" + ChildJvm.built("library"))
                .runClass(ChildJvm.built("testsJar").toString(), "Tavex.srv.LockLoaders", args.toArray(new String[0]));
        assertEquals(143, signal(tool, "TERM"));
        assertEquals(0, copies.exit, copies::toString);
        List<String> expected = new ArrayList<>();
        for (int k = 1; k <= loaders; k++) {
            expected.add("loader " + k + ": right=100 wrong=0 unseen=0 others=");
        }
        // Only the loaders' lines: a JDK 24 or later warns of each native library load.
        assertEquals(expected, copies.errLines().stream().filter(line -> line.startsWith("loader "))
                .collect(java.util.stream.Collectors.toList()), copies::toString);
        String tally = tally("tool", 15);
        assertTrue(rows("tool").stream().allMatch(row -> row.endsWith("Z,-4705")), tally + "\n" + err("tool"));
        assertTrue(lockIsFree(), "the lock after both ended");
    }

    @Test
    void aClassLoaderDroppedAndCollectedLeavesAnotherCopysLockHeld() throws Exception {
        ChildJvm.Result result = jvm().runClass(ChildJvm.built("testsJar").toString(), "Tavex.srv.LockLoaders",
                "dropped", ChildJvm.built("jar").toString());
        assertEquals(0, result.exit, result::toString);
        assertEquals("try: none\ncollected\nheld: yes\nafter the close: free\n", result.err, result::toString);
    }

    /** As another user: util-linux setpriv, the tests running as root. */
    private static int asNobody(String... command) throws Exception {
        List<String> line = new ArrayList<>(java.util.Arrays.asList(
                "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"));
        line.addAll(java.util.Arrays.asList(command));
        Process process = new ProcessBuilder(line).redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), () -> "ended: " + line);
        return process.exitValue();
    }

    /** Another user's mkdir, mkfifo or touch at the path, or ln -s from it to `target`; the exit status. */
    private static int nobodyPuts(String act, Path target, String path) throws Exception {
        return act.equals("ln -s") ? asNobody("ln", "-s", target.toString(), path) : asNobody(act, path);
    }

    /** Another user's JVM holding a read or write lock on the file (LockUser hold-file); its first line. */
    private String nobodyLocks(String kind, Path file, String name) throws Exception {
        ChildJvm jvm = new ChildJvm().asUser(65534).option("-XX:-UsePerfData");
        Process process = jvm.start(jvm.classCommand(ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar"),
                "Tavex.srv.LockUser", "hold-file", file.toString(), kind), dir.resolve(name + ".out"),
                dir.resolve(name + ".err"));
        started.add(process);
        await("the other user's JVM says whether it locked",
                () -> errSoFar(name).endsWith("\n") || !process.isAlive());
        String line = err(name).split("\n")[0];
        if (!line.equals("locked")) {
            // It ends when it could not lock.
            assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "the other user's JVM ends");
            started.remove(process);
        }
        return line;
    }

    private static void mode(Path path, String mode) throws IOException {
        Files.setPosixFilePermissions(path, PosixFilePermissions.fromString(mode));
    }

    /**
     * What another user may put at the lock's path or do to the file. In
     * the lock's own folder (root's, writable by no one else) the user can
     * do none of it, and root's tool reads on. Were it there all the same
     * (put there while the folder was open to all, as /run/lock is), root's
     * tool neither follows it, nor waits, nor goes on without the lock: one
     * line says why, exit 1, no transfer.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "a folder                  | mkdir           | it is a folder",
        "a symbolic link           | ln -s           | it is a symbolic link",
        "a FIFO                    | mkfifo          | it is not a regular file",
        "their own file            | touch           | it belongs to uid 65534, not to root",
        "a read lock               | read            | other users may open it (mode rw-r--r--)",
        "a write lock              | write           | other users may open it (mode rw-rw-rw-)",
        "the folder open to all    | open folder     | the folder {folder} is writable by other users (mode rwxrwxrwx)"})
    void anotherUserCanNeitherOccupyNorBlockNorRedirectTheLock(String title, String act, String cause)
            throws Exception {
        mode(dir, "rwxr-xr-x");
        Path folder = Files.createDirectory(dir.resolve("run"));
        mode(folder, "rwxr-xr-x");
        Path file = folder.resolve("lock");
        String path = file.toString();
        Path secret = Files.write(dir.resolve("secret"), new byte[] {1});
        mode(secret, "rw-------");
        ChildJvm root = jvm().env(hwGateKLock.FILE_VARIABLE, path).option("-D" + ToolLock.BOUND_PROPERTY + "=2000");
        String reading = "channel,mV\n3,-941\n";

        // In the lock's own folder the other user can do none of it, before
        // root's first use or after.
        boolean atThePath = !act.equals("read") && !act.equals("write") && !act.equals("open folder");
        if (atThePath) {
            assertNotEquals(0, nobodyPuts(act, secret, path), "another user's " + act + " at the lock's path");
            assertFalse(Files.exists(file, LinkOption.NOFOLLOW_LINKS), "something at the lock's path");
        }
        ChildJvm.Result first = root.runJar("q7460", "--csv", ToolPortAccess.hex(BASE), "3");
        assertEquals(reading, first.out, first::toString);
        if (act.equals("read") || act.equals("write")) {
            String tried = nobodyLocks(act, file, "try");
            assertTrue(tried.startsWith("cannot open: java.nio.file.AccessDeniedException"),
                    "another user's " + act + " lock: " + tried);
        }
        ChildJvm.Result beside = root.runJar("q7460", "--csv", ToolPortAccess.hex(BASE), "3");
        assertEquals(0, beside.exit, beside::toString);
        assertEquals(reading, beside.out, beside::toString);

        // Were it there all the same.
        mode(folder, "rwxrwxrwx");
        switch (act) {
            case "read":
            case "write":
                // Readable is enough for a read lock; a write lock needs writable.
                mode(file, act.equals("read") ? "rw-r--r--" : "rw-rw-rw-");
                mode(folder, "rwxr-xr-x");
                assertEquals("locked", nobodyLocks(act, file, "held"));
                break;
            case "open folder":
                break;
            default:
                Files.delete(file);
                assertEquals(0, nobodyPuts(act, secret, path), act);
                mode(folder, "rwxr-xr-x");
                break;
        }
        long before = transfers();
        ChildJvm.Result refused = root.runJar("q7460", "--csv", ToolPortAccess.hex(BASE), "3");
        assertEquals(1, refused.exit, refused::toString);
        assertEquals("", refused.out, refused::toString);
        assertEquals("hwgatek: cannot lock " + path + ": " + cause.replace("{folder}", folder.toString()) + "\n",
                refused.err, refused::toString);
        assertEquals(before, transfers(), "transfers of the refused tool");
        assertEquals(1, Files.readAllBytes(secret).length);
    }
}
