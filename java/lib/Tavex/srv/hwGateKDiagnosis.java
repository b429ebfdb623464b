// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.math.BigInteger;
import java.nio.channels.FileChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

/**
 * What an application can ask when {@link hwGateK#ioOpen()} returned -1,
 * and which native library file the class {@link hwGateK} runs on: the
 * answers {@code hwgatek check} prints, in the same words.
 *
 * <p>{@code ioOpen} says only -1. The reason is found here, the way the
 * library's own open would meet it: the port device {@code /dev/port} is
 * opened for reading and writing from Java (and closed at once, no port is
 * touched), and how that open fails is the answer. A kernel in lockdown and
 * a process without CAP_SYS_RAWIO both give EPERM; they are told apart by
 * the kernel's lockdown state ({@code /sys/kernel/security/lockdown}) and
 * the process's effective capabilities ({@code /proc/self/status}).
 *
 * <pre>{@code
 * if (hwGateK.ioOpen() < 0) {
 *     hwGateKDiagnosis why = hwGateKDiagnosis.portAccess();
 *     log.error("no port access: " + why.message());
 *     if (why.reason() == hwGateKDiagnosis.Reason.LOCKDOWN) {
 *         // nothing this program can do: the owner must boot otherwise
 *     }
 * }
 * log.info("hwGateK library " + hwGateKDiagnosis.libraryFile()
 *         + " sha256 " + hwGateKDiagnosis.librarySha256());
 * }</pre>
 *
 * <p>The answer describes the moment it is asked: a refusal that has passed
 * meanwhile (the device opens now) is said as such ({@link Reason#OPENS}).
 */
public final class hwGateKDiagnosis {

    /** Why the port device would not open. */
    public enum Reason {
        /** There is no port device: a kernel without one, or a container without the node. */
        NO_DEVICE,
        /** The kernel is in lockdown, which refuses the device to every process, root included. */
        LOCKDOWN,
        /** The process lacks CAP_SYS_RAWIO, which the kernel asks for even of root. */
        NO_CAPABILITY,
        /** The device's file permissions do not let this process read and write it. */
        NO_PERMISSION,
        /** The device opens now: the refusal did not last. */
        OPENS,
        /** None of these: the message carries the system's own error. */
        OTHER
    }

    /** The port device the library opens. */
    static final String DEVICE = "/dev/port";
    private static final int CAP_SYS_RAWIO = 17;

    private final Reason reason;
    private final String message;

    private hwGateKDiagnosis(Reason reason, String message) {
        this.reason = reason;
        this.message = message;
    }

    /** The reason, for a program to act on. */
    public Reason reason() {
        return reason;
    }

    /** The reason in words, one line, as {@code hwgatek check} says it. */
    public String message() {
        return message;
    }

    @Override
    public String toString() {
        return reason + ": " + message;
    }

    /**
     * Why port access does not open for this process: ask it after
     * {@link hwGateK#ioOpen()} returned -1. Opens and at once closes the port
     * device from Java; transfers nothing. On Windows, where opening does no
     * device work, the answer is {@link Reason#OTHER}.
     */
    public static hwGateKDiagnosis portAccess() {
        if (!System.getProperty("os.name", "").startsWith("Linux")) {
            return new hwGateKDiagnosis(Reason.OTHER, "the native library could not make port access ready");
        }
        // Read and write, as the library opens it (file permissions depend on
        // it); never created, should it be absent.
        FileChannel device;
        try {
            device = FileChannel.open(Paths.get(DEVICE), StandardOpenOption.READ, StandardOpenOption.WRITE);
        } catch (IOException refusal) {
            return of(refusal, hwGateKLockdown.state(), hasRawIo());
        }
        try {
            device.close();
        } catch (IOException ignored) {
            // Nothing was done through it.
        }
        return new hwGateKDiagnosis(Reason.OPENS, "the port device " + DEVICE
                + " opens for this process now: the refusal did not last");
    }

    /**
     * The reason for a refused open: `refusal` what Java's open threw,
     * `lockdown` the kernel's lockdown state ("none", the mode in force, or
     * null: not known), `rawIo` whether the process holds CAP_SYS_RAWIO
     * (null: not known).
     */
    static hwGateKDiagnosis of(IOException refusal, String lockdown, Boolean rawIo) {
        boolean lockedDown = lockdown != null && !lockdown.equals("none");
        String error = errorOf(refusal);
        boolean eperm = error.equals("Operation not permitted");
        if (refusal instanceof NoSuchFileException || error.startsWith("No such device")) {
            return new hwGateKDiagnosis(Reason.NO_DEVICE, "there is no port device " + DEVICE
                    + " (a kernel without one, or a container without the device node)");
        }
        String refused = "the port device " + DEVICE + " is present but this process may not open it: ";
        if (refusal instanceof AccessDeniedException) {
            return new hwGateKDiagnosis(Reason.NO_PERMISSION,
                    refused + "it needs root, or CAP_SYS_RAWIO and permission to read and write it");
        }
        // EPERM: lockdown first, since no permission or capability would help.
        // An error in another language than English is judged by the same facts.
        boolean known = eperm || error.startsWith("No such ");
        if ((eperm || !known) && lockedDown) {
            return new hwGateKDiagnosis(Reason.LOCKDOWN, hwGateKLockdown.reason(lockdown, DEVICE));
        }
        if ((eperm || !known) && Boolean.FALSE.equals(rawIo)) {
            return new hwGateKDiagnosis(Reason.NO_CAPABILITY, refused + "it needs CAP_SYS_RAWIO, which this"
                    + " process lacks");
        }
        if (eperm && lockdown != null) {
            return new hwGateKDiagnosis(Reason.NO_CAPABILITY, refused + "it needs CAP_SYS_RAWIO, which the"
                    + " kernel does not grant it (one held only inside a container's user namespace"
                    + " does not count)");
        }
        if (eperm && rawIo == null) {
            return new hwGateKDiagnosis(Reason.OTHER, "opening the port device " + DEVICE + " failed: "
                    + error + ": a kernel in lockdown, or no CAP_SYS_RAWIO (neither can be read here)");
        }
        if (eperm) {
            // The process holds the capability, and the lockdown state cannot be read.
            return new hwGateKDiagnosis(Reason.OTHER, "opening the port device " + DEVICE + " failed: "
                    + error + ", although this process holds CAP_SYS_RAWIO: a kernel in lockdown whose"
                    + " state cannot be read (no " + hwGateKLockdown.FILE + ": securityfs not mounted), or"
                    + " a capability held only inside a container's user namespace");
        }
        return new hwGateKDiagnosis(Reason.OTHER, "opening the port device " + DEVICE + " failed: " + error);
    }

    /** The system's error text of a failed open ("Operation not permitted"). */
    private static String errorOf(IOException refusal) {
        if (refusal instanceof NoSuchFileException) {
            return "No such file or directory";
        }
        if (refusal instanceof AccessDeniedException) {
            return "Permission denied";
        }
        String reason = refusal instanceof FileSystemException ? ((FileSystemException) refusal).getReason()
                : refusal.getMessage();
        return reason != null ? reason : refusal.toString();
    }

    /** Whether CAP_SYS_RAWIO is among this process's effective capabilities; null if unknown. */
    static Boolean hasRawIo() {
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
     * The native library file the class {@link hwGateK} loaded, loading it
     * first if the class has not yet; null when the file is not known (found
     * by System.loadLibrary on a system without /proc).
     *
     * @throws UnsatisfiedLinkError as the class hwGateK does, when no library
     *         could be loaded
     */
    public static File libraryFile() {
        try {
            Class.forName(hwGateK.class.getName(), true, hwGateKDiagnosis.class.getClassLoader());
        } catch (ClassNotFoundException impossible) {
            throw new NoClassDefFoundError(impossible.getMessage());
        }
        File file = hwGateKLoader.loadedFile;
        return file != null ? file : foundOnLibraryPath(hwGateKJvmPlatform.current().libraryFile);
    }

    /**
     * The SHA-256 of {@link #libraryFile()}, 64 lower-case hex digits; null
     * when the file is not known or cannot be read.
     *
     * @throws UnsatisfiedLinkError as {@link #libraryFile()}
     */
    public static String librarySha256() {
        File file = libraryFile();
        if (file == null) {
            return null;
        }
        try (InputStream in = Files.newInputStream(file.toPath())) {
            return hwGateKSha256.of(in);
        } catch (IOException e) {
            return null;
        }
    }

    /**
     * The file System.loadLibrary loaded: on Linux the one mapped into this
     * process, elsewhere the first on java.library.path; null if not found.
     */
    static File foundOnLibraryPath(String name) {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
                int path = line.indexOf('/');
                if (path > 0 && line.endsWith("/" + name)) {
                    return new File(line.substring(path));
                }
            }
        } catch (IOException | RuntimeException noProc) {
            // Not Linux, or no /proc: look along the path instead.
        }
        for (String folder : System.getProperty("java.library.path", "").split(File.pathSeparator)) {
            File file = new File(folder, name);
            if (!folder.isEmpty() && file.isFile()) {
                return file.getAbsoluteFile();
            }
        }
        return null;
    }
}
