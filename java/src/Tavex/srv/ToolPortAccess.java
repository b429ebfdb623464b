package Tavex.srv;

import java.io.IOException;
import java.io.PrintStream;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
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
 * is sought in what this process can see of the port device.
 */
final class ToolPortAccess {

    /** The port device that the diagnosis looks at; tests point it elsewhere. */
    static final String DEVICE_PROPERTY = "hwgatek.tool.portDevice";
    static final String DEVICE = "/dev/port";
    private static final int CAP_SYS_RAWIO = 17;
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
            err.println("hwgatek: cannot open port access (" + result + "): " + whyNotOpen());
            return null;
        }
        ToolPortAccess access = new ToolPortAccess();
        Runtime.getRuntime().addShutdownHook(access.hook);
        return access;
    }

    /**
     * Opens port access, saying nothing; null when it will not open (then
     * {@link #whyNotOpen()} says why) or the JVM is already stopping, whose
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
     * Why the port device would not open: it is absent (a kernel without it,
     * a container without the node), refused to everyone by a kernel in
     * lockdown, present but not for this process (file permissions, or no
     * CAP_SYS_RAWIO, which the kernel asks for even of root), or none of
     * these, which leaves the plain failure.
     */
    static String whyNotOpen() {
        if (!System.getProperty("os.name", "").startsWith("Linux")) {
            return "the native library could not make port access ready";
        }
        Path device = Paths.get(System.getProperty(DEVICE_PROPERTY, DEVICE));
        if (Files.notExists(device)) {
            return "there is no port device " + device
                    + " (a kernel without one, or a container without the device node)";
        }
        // Lockdown first: no permission or capability would help.
        String lockdown = ToolLockdown.diagnosis(device);
        if (lockdown != null) {
            return lockdown;
        }
        String refused = "the port device " + device + " is present but this process may not open it: ";
        if (Files.exists(device) && !(Files.isReadable(device) && Files.isWritable(device))) {
            return refused + "it needs root, or CAP_SYS_RAWIO and permission to read and write it";
        }
        if (Files.exists(device) && Boolean.FALSE.equals(hasRawIo())) {
            return refused + "it needs CAP_SYS_RAWIO, which this process lacks";
        }
        return "opening the port device " + device + " failed";
    }

    /** Whether CAP_SYS_RAWIO is among this process's effective capabilities; null if unknown. */
    private static Boolean hasRawIo() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
                if (line.startsWith("CapEff:")) {
                    return new BigInteger(line.substring("CapEff:".length()).trim(), 16)
                            .testBit(CAP_SYS_RAWIO);
                }
            }
        } catch (IOException | RuntimeException unknown) {
            // No /proc, or a line this code does not understand: no verdict.
        }
        return null;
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

    /** What a negative result of ioReadPort or ioWritePort means. */
    static String transferFailure(int code) {
        switch (code) {
            case hwGateKResult.SEEK_FAILED:
                return "the port device could not be positioned at the port (-2)";
            case hwGateKResult.TRANSFER_FAILED:
                return "no byte was transferred (-3)";
            default:
                return "failed (" + code + ")";
        }
    }

    static String hex(int port) {
        return String.format(Locale.ROOT, "0x%04X", port);
    }
}
