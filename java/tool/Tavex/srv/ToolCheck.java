// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.File;
import java.io.PrintStream;
import java.util.concurrent.TimeUnit;

/**
 * {@code hwgatek check}: can this process reach the ports, and if not, why?
 * Loads the native library, opens port access and closes it again, with no
 * transfer in between, and prints one fact a line, for people: the JVM's
 * platform and width, the library copy loaded and from where, and whether
 * port access opened, with the same diagnosis as the port commands when it
 * did not (both from hwGateKDiagnosis, which applications can ask), and
 * then the lock between programs: free, held by another program, or why it
 * cannot be had. Every line goes to `out`, failures included: the whole
 * report is the answer. Exit 0 only when port access opened and the lock
 * can be had.
 */
final class ToolCheck implements ToolCommands.Command {

    @Override
    public int run(ToolOutput out, PrintStream err) throws ToolOutput.Failed {
        hwGateKJvmPlatform platform = hwGateKJvmPlatform.current();
        out.line("platform: " + platform);
        out.line("java: " + System.getProperty("java.version") + " ("
                + System.getProperty("java.vm.name") + ") at " + System.getProperty("java.home"));
        try {
            Class.forName(hwGateK.class.getName(), true, ToolCheck.class.getClassLoader());
        } catch (LinkageError | ClassNotFoundException e) {
            // The loader's message: its first line, then indented lines of detail.
            out.line("library: not loaded: " + e.getMessage());
            out.line("port access: not tried, without the library");
            return ToolStatus.FAILED;
        }
        File file = hwGateKDiagnosis.libraryFile();
        String sha256 = file != null ? hwGateKDiagnosis.librarySha256() : null;
        out.line("library: from " + hwGateKLoader.loadedFrom);
        out.line("library file: " + (file != null ? file : "not known (System.loadLibrary found it)"));
        out.line("library sha256: " + (sha256 != null ? sha256 : file != null ? "not known: cannot read the file"
                : "not known"));

        int result;
        try {
            result = hwGateK.ioOpen();
            hwGateK.ioClose();
        } catch (UnsatisfiedLinkError e) {
            out.line("port access: not tried: the library has no ioOpen or ioClose: " + e.getMessage());
            return ToolStatus.FAILED;
        }
        if (result < 0) {
            out.line("port access: not ready: ioOpen returned " + result + ": "
                    + ToolDiagnosis.whyNotOpen());
            return ToolStatus.FAILED;
        }
        if ("windows".equals(platform.os)) {
            out.line("port access: ioOpen returned " + result + ", but on Windows it does no device"
                    + " work: whether this process may execute port instructions is not checked");
        } else {
            out.line("port access: ready: ioOpen opened " + hwGateKDiagnosis.DEVICE
                    + " and ioClose closed it (no port read or written)");
        }
        return lock(out);
    }

    /** The lock between programs: taken and let go at once, held by another program, or why it cannot be had. */
    private static int lock(ToolOutput out) throws ToolOutput.Failed {
        String file = hwGateKLock.file().toString();
        try {
            hwGateKLock lock = hwGateKLock.tryAcquire(0, TimeUnit.SECONDS);
            if (lock == null) {
                out.line("lock: " + file + ": held by another program using the ports");
            } else {
                lock.close();
                out.line("lock: " + file + ": free (taken and let go)");
            }
            return ToolStatus.DONE;
        } catch (hwGateKLock.CannotLock e) {
            out.line("lock: " + e.getMessage());
            return ToolStatus.FAILED;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            out.line("lock: " + file + ": not tried (interrupted)");
            return ToolStatus.FAILED;
        }
    }
}
