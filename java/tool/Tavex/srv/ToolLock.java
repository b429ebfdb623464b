// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.PrintStream;
import java.util.concurrent.TimeUnit;

/**
 * The command's side of {@link hwGateKLock}: taken around each reading and
 * each single transfer, never for a whole log, so that two programs take
 * turns reading by reading. A wait that lasts says so once on stderr, and
 * has a bound, after which the reading or transfer fails. A lock that
 * cannot be had (hwGateKLock.CannotLock) ends the command before its first
 * transfer, with one line; only --without-lock makes the command say so
 * once and go on, keeping out no other program.
 */
final class ToolLock {

    /** How long a wait lasts before it is said, and before it is given up; tests shorten them. */
    static final String NOTICE_PROPERTY = "hwgatek.tool.lockNoticeMs";
    static final String BOUND_PROPERTY = "hwgatek.tool.lockBoundMs";
    private static final long NOTICE_MS = 3000;
    private static final long BOUND_MS = 30000;

    /** --without-lock: a lock that cannot be had is said once, and the command goes on. */
    static boolean goOnWithout;
    private static boolean toldNoLock;

    private ToolLock() {
    }

    /**
     * Before the first transfer: false, said on `err` in one line, when the
     * lock cannot be had (held by another program it can be had, later).
     */
    static boolean ready(PrintStream err) {
        try {
            hwGateKLock lock = hwGateKLock.tryAcquire(0, TimeUnit.SECONDS);
            if (lock != null) {
                lock.close();
            }
            return true;
        } catch (hwGateKLock.CannotLock e) {
            if (goOnWithout) {
                tellNoLock(err, e);
                return true;
            }
            err.println("hwgatek: " + e.getMessage());
            return false;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return true; // the command sees that it is stopping
        }
    }

    private static void tellNoLock(PrintStream err, hwGateKLock.CannotLock e) {
        if (!toldNoLock) {
            toldNoLock = true;
            err.println("hwgatek: " + e.getMessage() + "; going on without the lock (--without-lock)");
        }
    }

    /** Transfers made with the lock held, as one conversation; what they give is never null. */
    interface Conversation<T> {
        T hold();
    }

    /**
     * The conversation with the lock between programs held around it: every
     * conversation of the tool with the ports goes through here. Null when
     * the lock was not had: the JVM is stopping ({@code access.stopping()})
     * or the wait reached its bound (then {@link #gaveUp()} says why).
     *
     * @throws hwGateKLock.CannotLock when it cannot be had, unless --without-lock
     */
    static <T> T holding(ToolPortAccess access, PrintStream err, Conversation<T> conversation) {
        return holding(access, err, Long.MAX_VALUE, conversation);
    }

    /**
     * As {@link #holding(ToolPortAccess, PrintStream, Conversation)}, the
     * wait given up also once it has lasted `limitNanos` (what is left of a
     * scrape's deadline).
     */
    static <T> T holding(ToolPortAccess access, PrintStream err, long limitNanos, Conversation<T> conversation) {
        hwGateKLock lock = take(access, err, limitNanos);
        if (lock == null) {
            return null;
        }
        try {
            return conversation.hold();
        } finally {
            lock.close();
        }
    }

    /** The lock, its wait given up once it has lasted `limitNanos`; null when not had. */
    private static hwGateKLock take(final ToolPortAccess access, final PrintStream err, long limitNanos) {
        final long notice = TimeUnit.MILLISECONDS.toNanos(milliseconds(NOTICE_PROPERTY, NOTICE_MS));
        final long bound = Math.min(limitNanos,
                TimeUnit.MILLISECONDS.toNanos(milliseconds(BOUND_PROPERTY, BOUND_MS)));
        if (access.stopping()) {
            return null;
        }
        hwGateKLock lock;
        try {
            lock = hwGateKLock.acquire(new hwGateKLock.Wait() {
                private boolean told;

                @Override
                public boolean pause(long waited, long pause) {
                    if (waited >= bound) {
                        return false;
                    }
                    if (!told && waited >= notice) {
                        told = true;
                        err.println("hwgatek: waiting for another program using the ports (lock "
                                + hwGateKLock.file() + ")");
                    }
                    return !access.pause(Math.min(pause, bound - waited));
                }
            });
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return null;
        } catch (hwGateKLock.CannotLock e) {
            if (!goOnWithout) {
                throw e;
            }
            tellNoLock(err, e);
            lock = hwGateKLock.threadsOnly(e.getMessage());
        }
        return lock;
    }

    /** Why holding gave up, for the failure line of the reading or transfer. */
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
