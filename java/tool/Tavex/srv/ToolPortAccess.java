// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.PrintStream;
import java.util.Locale;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * Port access for one command: opened before its transfers, closed after
 * them, also when the JVM is stopped (Ctrl-C, SIGTERM). A shutdown hook asks
 * the command to stop, says so on standard error ({@link #STOPPING}), and
 * closes port access itself, under the class monitor that every transfer
 * holds: a reading under way ends first (within one channel), and none starts
 * after it. The line comes after the stop is signalled: once it has been
 * printed, at most one more channel is begun (one whose check came just
 * before the signal), and none after that. The hook does not wait for the
 * command to come round: a command stuck writing into a pipe whose reader
 * stopped reading would never come.
 *
 * <p>When port access will not open, the library says only -1; the reason
 * is found by {@link hwGateKDiagnosis}, in words of {@link ToolDiagnosis}.
 */
final class ToolPortAccess {

    /** What the shutdown hook says, as tools say they were interrupted. */
    static final String STOPPING = "hwgatek: stopping: closing port access";

    private final CountDownLatch stop = new CountDownLatch(1);
    /** Guarded by the hwGateK class monitor. */
    private boolean closed;
    private final Thread hook = new Thread(new Runnable() {
        @Override
        public void run() {
            stop.countDown();
            System.err.println(STOPPING);
            closePortAccess();
        }
    }, "hwgatek-close");

    private ToolPortAccess() {
    }

    /** Opens port access, or says on `err` why it will not open and returns null. */
    static ToolPortAccess open(PrintStream err) {
        int result = hwGateK.ioOpen();
        if (result < 0) {
            err.println("hwgatek: " + ToolDiagnosis.cannotOpen(result));
            return null;
        }
        ToolPortAccess access = new ToolPortAccess();
        Runtime.getRuntime().addShutdownHook(access.hook);
        return access;
    }

    /**
     * Opens port access, saying nothing; null when it will not open (then
     * {@link ToolDiagnosis#whyNotOpen()} says why) or the JVM is already stopping, whose
     * hooks could no longer close it. For a command that tries again later.
     */
    static ToolPortAccess tryOpen() {
        synchronized (hwGateK.class) {
            if (hwGateK.ioOpen() < 0) {
                return null;
            }
            ToolPortAccess access = new ToolPortAccess();
            try {
                Runtime.getRuntime().addShutdownHook(access.hook);
            } catch (IllegalStateException stopping) {
                hwGateK.ioClose();
                return null;
            }
            return access;
        }
    }

    /**
     * True once the JVM is stopping: the command ends, and starts no transfer
     * (the hook may have closed port access already).
     */
    boolean stopping() {
        return stop.getCount() == 0;
    }

    /** Waits `nanos` nanoseconds; true, at once, when asked to stop. */
    boolean pause(long nanos) {
        try {
            return stop.await(Math.max(0, nanos), TimeUnit.NANOSECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return true;
        }
    }

    /** Waits until System.nanoTime() reaches `deadline`; true when asked to stop. */
    boolean waitUntil(long deadline) {
        return pause(deadline - System.nanoTime());
    }

    /** Closes port access once, from the command or from the hook, whichever comes first. */
    private void closePortAccess() {
        synchronized (hwGateK.class) {
            if (!closed) {
                closed = true;
                hwGateK.ioClose();
            }
        }
    }

    void close() {
        closePortAccess();
        try {
            Runtime.getRuntime().removeShutdownHook(hook);
        } catch (IllegalStateException shuttingDown) {
            // The hook is running and now sees that port access is closed.
        }
    }

    static String hex(int port) {
        return String.format(Locale.ROOT, "0x%04X", port);
    }
}
