package Tavex.srv;

import java.io.PrintStream;
import java.util.concurrent.TimeUnit;

/**
 * The command's side of {@link hwGateKLock}: taken around each reading and
 * each single transfer, never for a whole log, so that two programs take
 * turns reading by reading. A wait that lasts says so once on stderr, and
 * has a bound, after which the reading or transfer fails. When there is no
 * lock to take, that is said once and the command goes on without one.
 */
final class ToolLock {

    /** How long a wait lasts before it is said, and before it is given up; tests shorten them. */
    static final String NOTICE_PROPERTY = "hwgatek.tool.lockNoticeMs";
    static final String BOUND_PROPERTY = "hwgatek.tool.lockBoundMs";
    private static final long NOTICE_MS = 3000;
    private static final long BOUND_MS = 30000;

    private static final long FIRST_PAUSE = TimeUnit.MILLISECONDS.toNanos(1);
    private static final long LONGEST_PAUSE = TimeUnit.MILLISECONDS.toNanos(20);

    private static boolean toldNoLock;

    private ToolLock() {
    }

    /**
     * The lock for one conversation; null when the JVM is stopping
     * ({@code access.stopping()}) or the wait reached its bound (then
     * {@link #gaveUp()} says why).
     */
    static hwGateKLock take(ToolPortAccess access, PrintStream err) {
        long started = System.nanoTime();
        long notice = TimeUnit.MILLISECONDS.toNanos(milliseconds(NOTICE_PROPERTY, NOTICE_MS));
        long bound = TimeUnit.MILLISECONDS.toNanos(milliseconds(BOUND_PROPERTY, BOUND_MS));
        boolean told = false;
        long pause = FIRST_PAUSE;
        while (!access.stopping()) {
            hwGateKLock lock;
            try {
                lock = hwGateKLock.tryAcquire(0, TimeUnit.NANOSECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return null;
            }
            if (lock != null) {
                if (!lock.betweenPrograms() && !toldNoLock) {
                    toldNoLock = true;
                    err.println("hwgatek: no lock between programs (" + lock.problem()
                            + "); going on without it");
                }
                return lock;
            }
            long waited = System.nanoTime() - started;
            if (waited >= bound) {
                return null;
            }
            if (!told && waited >= notice) {
                told = true;
                err.println("hwgatek: waiting for another program using the ports (lock "
                        + hwGateKLock.file() + ")");
            }
            if (access.pause(Math.min(pause, bound - waited))) {
                return null;
            }
            pause = Math.min(2 * pause, LONGEST_PAUSE);
        }
        return null;
    }

    /** Why take gave up, for the failure line of the reading or transfer. */
    static String gaveUp() {
        long bound = milliseconds(BOUND_PROPERTY, BOUND_MS);
        return "gave up after " + (bound % 1000 == 0 ? bound / 1000 + " s" : bound + " ms") + " waiting for another program using the ports (lock " + hwGateKLock.file() + ")";
    }

    private static long milliseconds(String property, long otherwise) {
        try {
            return Math.max(0, Long.parseLong(System.getProperty(property, String.valueOf(otherwise))));
        } catch (NumberFormatException e) {
            return otherwise;
        }
    }
}
