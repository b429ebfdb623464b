// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;

/**
 * The lock that keeps other programs out of a conversation with the ports:
 * hold it around every sequence of {@link hwGateK} calls that must not be
 * interleaved with another program's transfers.
 *
 * <pre>
 * try (hwGateKLock lock = hwGateKLock.acquire()) {
 *     mv = hwGateK.ioReadQ7460(0x300, 3);
 * }
 * </pre>
 *
 * <p><b>When an application needs it.</b> The class monitor of
 * {@link hwGateK} keeps the threads of one JVM apart, but not two
 * processes. A Q7460 reading is eight or more transfers to the board; when
 * another process (the {@code hwgatek} command, another instance of the
 * application, a scheduled job) talks to the same board in between, both
 * get readings that are partly or wholly the other's, and nothing shows it.
 * An application that may run beside another program using the ports holds
 * this lock around each reading, and around each write together with the
 * read that answers it. The {@code hwgatek} command takes it around every
 * reading and every single {@code inb} or {@code outb}. Hold it per
 * conversation, not for a whole run, so that other programs get their turn
 * in between.
 *
 * <p><b>The lock.</b> An exclusive POSIX record lock on the first byte of
 * the lock file {@value #DEFAULT_FILE}, or of the file named by the system
 * property {@value #FILE_PROPERTY}, or else by the environment variable
 * {@value #FILE_VARIABLE} (on other systems than Linux the default is
 * {@code hwgatek.lock} in {@code java.io.tmpdir}). Only a program that may
 * use the ports can take it: on Linux the file's folder must belong to root
 * (or to this process's user) and be writable by no one else, and the file
 * must be a regular file of root (or of this process's user) that other
 * users can neither read nor write; no symbolic link is followed, at the
 * folder or at the file. A missing folder (one level) and a missing file are
 * made, mode 0755 and 0600: so root's programs need nothing set up, and a
 * service that is not root gets the folder and file of its group from the
 * system's tmpfiles (see the README). Any program can take the same lock,
 * on the first byte or on the whole file: in C
 * {@code fcntl(fd, F_SETLKW, ...)} (or {@code F_OFD_SETLKW}) with
 * {@code F_WRLCK} on a descriptor open for writing; in Python
 * {@code fcntl.lockf(file, fcntl.LOCK_EX)}; in another JVM
 * {@code FileChannel.lock()}. Not {@code flock(2)} or the {@code flock}
 * command: on Linux those locks do not meet record locks. While it waits,
 * this class also holds the second byte, the turn, and takes the lock only
 * with the turn, so that programs that take the lock reading after reading
 * let each other in by turns. The file is never removed: do not remove it
 * while programs run. The kernel drops the lock when its process ends in
 * any way.
 *
 * <p><b>One lock per JVM.</b> Copies of this class in several class loaders
 * (web applications, redeploys) share one lock: one JVM-wide state, made of
 * JDK types only and kept among the system properties under
 * {@value #STATE_KEY}, so that it outlives any class loader. Its value is
 * not a string: code that lists or stores every system property should go
 * by {@code System.getProperties().stringPropertyNames()}, which passes it
 * by, since {@code Properties.list} and {@code store} throw
 * {@code ClassCastException} on it. The lock file
 * stays open from the first acquisition to the end of the JVM. <b>Any code
 * in this process that opens the lock file and closes it again drops the
 * lock</b>, while this class still believes it held: the kernel lets go of
 * every record lock a process holds on a file when the process closes any
 * descriptor of that file. Do not open the lock file in a program that uses
 * this class; the {@code hwgatek} command never does.
 *
 * <p><b>Threads.</b> Within one JVM the lock is also a reentrant lock
 * between threads: a thread that holds it may acquire it again, and it is
 * free for other programs once every acquisition has been closed. Close it
 * on the thread that acquired it. Acquire it before entering
 * {@code synchronized (hwGateK.class)}, never inside, or two threads can
 * wait for each other.
 *
 * <p><b>When it cannot be had.</b> A lock file that cannot be made, opened
 * or locked (a missing {@code /run}, no permission, something else at its
 * path, a folder others may write) is a failure, not a reason to go on
 * without the lock: {@link #acquire()} and {@link #tryAcquire} throw
 * {@link CannotLock}, which names the file and the cause. Another program
 * holding the lock is no failure: {@code acquire()} waits for it.
 */
public final class hwGateKLock implements AutoCloseable {

    /** System property naming the lock file. */
    public static final String FILE_PROPERTY = "hwgatek.lock.file";
    /** Environment variable naming the lock file, when the property does not. */
    public static final String FILE_VARIABLE = "HWGATEK_LOCK_FILE";
    /** The lock file on Linux, unless the property or the variable names another. */
    public static final String DEFAULT_FILE = "/run/hwgatek/lock";
    /** The system property under which the JVM-wide state of the lock is kept. */
    public static final String STATE_KEY = "Tavex.srv.hwGateKLock.state.1";

    /**
     * The lock cannot be had, for another reason than another program
     * holding it; the message names the lock file and the cause.
     */
    public static final class CannotLock extends IllegalStateException {
        private static final long serialVersionUID = 1L;

        CannotLock(String message) {
            super(message);
        }
    }

    /**
     * The lock is byte 0 of the file. Byte 1 is the turn: a waiting program
     * of this kind holds it while it polls byte 0, and whoever takes the
     * lock must first have the turn, so that a program that lets go of the
     * lock and takes it again at once (a log reading after reading) does not
     * keep a waiting one out for ever.
     */
    private static final long LOCK = 0;
    private static final long TURN = 1;
    /** Between polls of a lock held by another program. */
    private static final long FIRST_PAUSE = TimeUnit.MILLISECONDS.toNanos(1);
    private static final long LONGEST_PAUSE = TimeUnit.MILLISECONDS.toNanos(4);

    /**
     * The JVM-wide state, shared by every copy of this class (see the class
     * comment): the threads' fair lock, whose holder owns the other slots;
     * the open lock file and its path; the turn and the lock while held.
     */
    private static final int THREADS_SLOT = 0;
    private static final int CHANNEL_SLOT = 1;
    private static final int PATH_SLOT = 2;
    private static final int TURN_SLOT = 3;
    private static final int LOCK_SLOT = 4;
    private static final Object[] STATE = state();
    /** This JVM's threads, first come first served. */
    private static final ReentrantLock THREADS = (ReentrantLock) STATE[THREADS_SLOT];

    private final boolean betweenPrograms;
    private final String why;
    private boolean closed;

    private hwGateKLock(boolean betweenPrograms, String why) {
        this.betweenPrograms = betweenPrograms;
        this.why = why;
    }

    /** The state registered by the first copy of this class in the JVM, or this copy's, registered now. */
    private static Object[] state() {
        Object[] mine = {new ReentrantLock(true), null, null, null, null};
        Object registered = System.getProperties().putIfAbsent(STATE_KEY, mine);
        if (registered == null) {
            return mine;
        }
        if (registered instanceof Object[] && ((Object[]) registered).length == mine.length
                && ((Object[]) registered)[THREADS_SLOT] instanceof ReentrantLock) {
            return (Object[]) registered;
        }
        throw new IllegalStateException("the system property " + STATE_KEY + " holds something else: "
                + registered.getClass().getName());
    }

    /** How a wait for another program goes on. */
    interface Wait {
        /**
         * Pauses before the next try, `waited` nanoseconds after the first,
         * for about `pause` nanoseconds; false ends the wait without the lock.
         */
        boolean pause(long waited, long pause) throws InterruptedException;
    }

    /**
     * Waits as long as another thread or program holds the lock. An
     * interrupt does not end the wait; the thread's interrupt status is set
     * again on return.
     *
     * @throws CannotLock when the lock file cannot be made, opened or locked
     */
    public static hwGateKLock acquire() {
        THREADS.lock();
        final boolean[] interrupted = {false};
        try {
            return take(new Wait() {
                @Override
                public boolean pause(long waited, long pause) {
                    try {
                        TimeUnit.NANOSECONDS.sleep(pause);
                    } catch (InterruptedException e) {
                        interrupted[0] = true;
                    }
                    return true;
                }
            });
        } catch (InterruptedException cannotHappen) {
            throw new IllegalStateException(cannotHappen);
        } finally {
            if (interrupted[0]) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /**
     * Waits at most `time` for the lock; 0 tries once.
     *
     * @return the lock, or null when another thread or program still held it
     * @throws InterruptedException when interrupted while waiting
     * @throws CannotLock when the lock file cannot be made, opened or locked
     */
    public static hwGateKLock tryAcquire(long time, TimeUnit unit) throws InterruptedException {
        final long limit = unit.toNanos(time);
        long started = System.nanoTime();
        if (!THREADS.tryLock(time, unit)) {
            return null;
        }
        final long before = System.nanoTime() - started;
        return take(new Wait() {
            @Override
            public boolean pause(long waited, long pause) throws InterruptedException {
                long left = limit - before - waited;
                if (left <= 0) {
                    return false;
                }
                TimeUnit.NANOSECONDS.sleep(Math.min(pause, left));
                return true;
            }
        });
    }

    /**
     * The lock, waiting as `wait` says; null when it ends the wait. The
     * caller holds THREADS, which is let go when there is no lock.
     */
    private static hwGateKLock take(Wait wait) throws InterruptedException {
        boolean taken = false;
        try {
            long started = System.nanoTime();
            long pause = FIRST_PAUSE;
            while (true) {
                hwGateKLock lock = attempt();
                if (lock != null) {
                    taken = true;
                    return lock;
                }
                if (!wait.pause(System.nanoTime() - started, pause)) {
                    return null;
                }
                pause = Math.min(2 * pause, LONGEST_PAUSE);
            }
        } finally {
            if (!taken) {
                if (THREADS.getHoldCount() == 1) {
                    // Giving up: the turn goes back, so that others are not kept out.
                    release(TURN_SLOT);
                }
                THREADS.unlock();
            }
        }
    }

    /** The lock, waiting as `wait` says (the command says a long wait, and bounds it); null when it ends the wait. */
    static hwGateKLock acquire(Wait wait) throws InterruptedException {
        THREADS.lock();
        return take(wait);
    }

    /**
     * This JVM's threads kept apart, and not other programs: for the
     * command told to go on without the lock; `why` says why there is none.
     */
    static hwGateKLock threadsOnly(String why) {
        THREADS.lock();
        return new hwGateKLock(false, why);
    }

    /** The lock file this JVM uses. */
    public static Path file() {
        String named = System.getProperty(FILE_PROPERTY);
        if (named == null || named.isEmpty()) {
            named = System.getenv(FILE_VARIABLE);
        }
        if (named != null && !named.isEmpty()) {
            return Paths.get(named);
        }
        if (onLinux()) {
            return Paths.get(DEFAULT_FILE);
        }
        return Paths.get(System.getProperty("java.io.tmpdir"), "hwgatek.lock");
    }

    private static boolean onLinux() {
        return System.getProperty("os.name", "").startsWith("Linux");
    }

    /**
     * True when other programs are kept out, as they are by every lock
     * {@link #acquire()} and {@link #tryAcquire} return.
     */
    public boolean betweenPrograms() {
        return betweenPrograms;
    }

    /** Why other programs are not kept out ({@link #betweenPrograms()} false), or null. */
    public String problem() {
        return why;
    }

    /** Releases this acquisition; the lock is free once the outermost one is closed. Closing again does nothing. */
    @Override
    public void close() {
        if (closed) {
            return;
        }
        closed = true;
        try {
            if (THREADS.getHoldCount() == 1) {
                release(LOCK_SLOT);
            }
        } finally {
            THREADS.unlock();
        }
    }

    /**
     * One try, this thread holding THREADS: the lock, or null while another
     * program holds it or has the turn. A nested acquisition has it already.
     * The file stays open, and the turn held, from one try to the next.
     */
    private static hwGateKLock attempt() {
        if (THREADS.getHoldCount() > 1) {
            return new hwGateKLock(STATE[LOCK_SLOT] != null, null);
        }
        Path path = file();
        try {
            FileChannel channel = channel(path);
            if (STATE[TURN_SLOT] == null) {
                STATE[TURN_SLOT] = channel.tryLock(TURN, 1, false);
                if (STATE[TURN_SLOT] == null) {
                    return null;
                }
            }
            FileLock lock = channel.tryLock(LOCK, 1, false);
            if (lock == null) {
                return null;
            }
            STATE[LOCK_SLOT] = lock;
            release(TURN_SLOT);
            return new hwGateKLock(true, null);
        } catch (IOException | RuntimeException e) {
            // Nothing is closed here: another copy's or other code's lock on the file would go with it.
            throw e instanceof CannotLock ? (CannotLock) e
                    : new CannotLock("cannot lock " + path + ": " + hwGateKIoFailure.reasonAlone(e));
        }
    }

    /**
     * The lock file, open for reading and writing; made first, when missing.
     * It stays open for the JVM's life: closing it would drop every record
     * lock this process holds on it. Only when the lock file named changes
     * (no lock or turn held) is the old one closed.
     */
    private static FileChannel channel(Path path) throws IOException {
        FileChannel open = (FileChannel) STATE[CHANNEL_SLOT];
        if (open != null && path.equals(STATE[PATH_SLOT])) {
            return open;
        }
        FileChannel opened = onLinux() ? hwGateKLockFile.open(path) : openAnywhere(path);
        STATE[CHANNEL_SLOT] = opened;
        STATE[PATH_SLOT] = path;
        STATE[TURN_SLOT] = null; // none is held here: given up with each wait
        if (open != null) {
            open.close();
        }
        return opened;
    }

    /**
     * Opens the lock file on a system other than Linux, creating it
     * (readable and writable by everyone) when it is missing.
     */
    private static FileChannel openAnywhere(Path path) throws IOException {
        try {
            return FileChannel.open(path, StandardOpenOption.READ, StandardOpenOption.WRITE);
        } catch (NoSuchFileException missing) {
            FileChannel created;
            try {
                created = FileChannel.open(path, StandardOpenOption.READ, StandardOpenOption.WRITE,
                        StandardOpenOption.CREATE_NEW);
            } catch (FileAlreadyExistsException raced) {
                return FileChannel.open(path, StandardOpenOption.READ, StandardOpenOption.WRITE);
            }
            try {
                Files.setPosixFilePermissions(path, PosixFilePermissions.fromString("rw-rw-rw-"));
            } catch (IOException | UnsupportedOperationException notPosix) {
                // The creator can still lock it; other users may not be able to.
            }
            return created;
        }
    }

    /** Lets go of the turn or the lock, when held. */
    private static void release(int slot) {
        FileLock held = (FileLock) STATE[slot];
        STATE[slot] = null;
        if (held != null) {
            try {
                held.release();
            } catch (IOException e) {
                // The channel stays open, so the kernel's lock can only go with the process.
                throw new CannotLock("cannot let go of the lock on " + STATE[PATH_SLOT] + ": "
                        + hwGateKIoFailure.reasonAlone(e));
            }
        }
    }
}
