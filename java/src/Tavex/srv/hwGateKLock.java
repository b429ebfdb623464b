package Tavex.srv;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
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
 * {@code hwgatek.lock} in {@code java.io.tmpdir}). Any program can take the
 * same lock, on the first byte or on the whole file: in C
 * {@code fcntl(fd, F_SETLKW, ...)} (or {@code F_OFD_SETLKW}) with
 * {@code F_WRLCK} on a descriptor open for writing; in Python
 * {@code fcntl.lockf(file, fcntl.LOCK_EX)}; in another JVM
 * {@code FileChannel.lock()}. Not {@code flock(2)} or the {@code flock}
 * command: on Linux those locks do not meet record locks. While it waits,
 * this class also holds the second byte, the turn, and takes the lock only
 * with the turn, so that programs that take the lock reading after reading
 * let each other in by turns. The file is created (readable and writable by
 * everyone) when it is missing, and never removed: do not remove it while
 * programs run. The kernel drops the lock when its process ends in any way.
 *
 * <p><b>Threads.</b> Within one JVM the lock is also a reentrant lock
 * between threads: a thread that holds it may acquire it again, and it is
 * free for other programs once every acquisition has been closed. Close it
 * on the thread that acquired it. Acquire it before entering
 * {@code synchronized (hwGateK.class)}, never inside, or two threads can
 * wait for each other.
 *
 * <p><b>Without a lock file.</b> When the lock file cannot be opened or
 * locked at all (no {@code /run/lock}, a read-only file system, no
 * permission), the lock still keeps this JVM's threads apart, and
 * {@link #betweenPrograms()} is false and {@link #problem()} says why; the
 * caller decides whether to go on.
 */
public final class hwGateKLock implements AutoCloseable {

    /** System property naming the lock file. */
    public static final String FILE_PROPERTY = "hwgatek.lock.file";
    /** Environment variable naming the lock file, when the property does not. */
    public static final String FILE_VARIABLE = "HWGATEK_LOCK_FILE";
    /** The lock file on Linux, unless the property or the variable names another. */
    public static final String DEFAULT_FILE = "/run/lock/hwgatek.lock";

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

    /** This JVM's threads, first come first served; its holder owns the fields below. */
    private static final ReentrantLock THREADS = new ReentrantLock(true);
    private static FileChannel channel;
    private static FileLock turn;
    private static FileLock fileLock;
    private static String problem;

    private final boolean betweenPrograms;
    private final String why;
    private boolean closed;

    private hwGateKLock(boolean betweenPrograms, String why) {
        this.betweenPrograms = betweenPrograms;
        this.why = why;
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
     * Waits as long as it takes for the lock. An interrupt does not end the
     * wait; the thread's interrupt status is set again on return.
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
                    releaseFile();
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

    /** The lock file this JVM uses. */
    public static Path file() {
        String named = System.getProperty(FILE_PROPERTY);
        if (named == null || named.isEmpty()) {
            named = System.getenv(FILE_VARIABLE);
        }
        if (named != null && !named.isEmpty()) {
            return Paths.get(named);
        }
        if (System.getProperty("os.name", "").startsWith("Linux")) {
            return Paths.get(DEFAULT_FILE);
        }
        return Paths.get(System.getProperty("java.io.tmpdir"), "hwgatek.lock");
    }

    /** True when other programs are kept out; false when only this JVM's threads are (see {@link #problem()}). */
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
                releaseFile();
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
            return new hwGateKLock(fileLock != null, problem);
        }
        String name = "the lock file";
        try {
            Path path = file();
            name = path.toString();
            if (channel == null) {
                channel = open(path);
            }
            if (turn == null) {
                turn = channel.tryLock(TURN, 1, false);
                if (turn == null) {
                    return null;
                }
            }
            fileLock = channel.tryLock(LOCK, 1, false);
            if (fileLock == null) {
                return null;
            }
            turn.release();
            turn = null;
            problem = null;
            return new hwGateKLock(true, null);
        } catch (IOException | RuntimeException e) {
            // Not openable or not lockable at all (a bad name included): this JVM's threads only.
            releaseFile();
            problem = "cannot lock " + name + ": " + reason(e);
            return new hwGateKLock(false, problem);
        }
    }

    /**
     * Opens the lock file for writing, creating it if it is missing. An
     * existing file is opened without O_CREAT: in a sticky folder such as
     * /run/lock the kernel may refuse O_CREAT on another user's file
     * (fs.protected_regular), even to root.
     */
    private static FileChannel open(Path path) throws IOException {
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
                // Every user who may use the ports may take the lock; the umask would say otherwise.
                Files.setPosixFilePermissions(path, PosixFilePermissions.fromString("rw-rw-rw-"));
            } catch (IOException | UnsupportedOperationException notPosix) {
                // The creator can still lock it; other users may not be able to.
            }
            return created;
        }
    }

    private static void releaseFile() {
        FileChannel open = channel;
        channel = null;
        turn = null;
        fileLock = null;
        if (open != null) {
            try {
                open.close(); // releases the lock and the turn
            } catch (IOException e) {
                // Closed all the same: the kernel has dropped the lock.
            }
        }
    }

    private static String reason(Exception e) {
        if (e instanceof AccessDeniedException) {
            return "permission denied";
        }
        if (e instanceof NoSuchFileException) {
            return "no such file or directory";
        }
        if (e instanceof FileSystemException && ((FileSystemException) e).getReason() != null) {
            return ((FileSystemException) e).getReason();
        }
        if (e instanceof OverlappingFileLockException) {
            return "this JVM holds the file locked by other means";
        }
        return e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
    }
}
