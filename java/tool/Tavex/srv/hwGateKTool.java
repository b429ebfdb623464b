// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;

/**
 * The command line of hwgatek.jar: {@code inb}, {@code outb} and
 * {@code q7460}, in the manner of the Linux port tools, {@code check},
 * {@code serve} (readings over HTTP for Prometheus, {@link ToolServe}) and
 * {@code --version}.
 *
 * <p>Arguments are checked completely before the native library is loaded,
 * so bad arguments never touch a port ({@link ToolArguments}). Each command
 * opens port access before its transfers and closes it after them, also when
 * the JVM is stopped (Ctrl-C) while it reads ({@link ToolPortAccess},
 * {@link ToolCommands}); a Q7460 reading that fails is diagnosed on the board
 * ({@link ToolBoard}).
 *
 * <p>Readings go to standard output, where the native library also prints
 * its messages, or with {@code -o FILE} into FILE, leaving standard output to
 * the library; with {@code -a} as well, FILE is added to rather than emptied
 * (a log that survives a restart). Either way each line is checked as it is
 * written ({@link ToolOutput}): the first line lost ends the command.
 *
 * <p>The exit statuses ({@link ToolStatus}) are told in the help text
 * ({@link ToolCommandTable}), which {@code --help} and the manual page show.
 */
public final class hwGateKTool {

    private hwGateKTool() {
    }

    public static void main(String[] args) {
        int status;
        try {
            status = run(args, ToolOutput.standardOutput(), System.err);
        } catch (UnsatisfiedLinkError | NoClassDefFoundError e) {
            System.err.println("hwgatek: " + e.getMessage());
            status = ToolStatus.FAILED;
        }
        System.exit(status);
    }

    /** Runs a command line with `out` as standard output (tests). */
    static int run(String[] args, OutputStream out, PrintStream err) {
        return run(args, ToolOutput.of("standard output", out), err);
    }

    static int run(String[] args, ToolOutput stdout, PrintStream err) {
        ToolArguments.Invocation invocation;
        try {
            invocation = ToolArguments.parse(args);
        } catch (ToolArguments.BadArguments e) {
            if (e.getMessage() != null) {
                err.println("hwgatek: " + e.getMessage());
            }
            err.println(e.usage);
            return ToolStatus.BAD_ARGUMENTS;
        }
        try {
            if (invocation.help != null) {
                stdout.line(invocation.help);
                return ToolStatus.DONE;
            }
            if (invocation.version) {
                return ToolCommands.version(stdout, err);
            }
            ToolLock.goOnWithout = invocation.withoutLock;
            if (invocation.output == null || invocation.output.equals("-")) {
                return invocation.command.run(stdout, err);
            }
            return runInto(invocation, err);
        } catch (ToolOutput.Failed e) {
            // The command has stopped and closed port access.
            if (e.readerLeft) {
                return ToolStatus.READER_LEFT;
            }
            err.println("hwgatek: " + e.getMessage());
            return ToolStatus.FAILED;
        }
    }

    /** The command with its lines going into the -o file. */
    private static int runInto(ToolArguments.Invocation invocation, PrintStream err)
            throws ToolOutput.Failed {
        // Opened before port access, like a shell's redirection.
        ToolOutput file;
        try {
            file = invocation.append
                    ? ToolOutput.append(invocation.output, invocation.command.header(), err)
                    : ToolOutput.file(invocation.output);
        } catch (ToolOutput.Refused e) {
            err.println("hwgatek: " + e.getMessage());
            return ToolStatus.BAD_ARGUMENTS;
        } catch (IOException | SecurityException e) {
            if (invocation.append && e instanceof IOException) {
                err.println("hwgatek: cannot append to " + invocation.output + ": "
                        + ToolOutput.openFailure((IOException) e));
                return ToolStatus.FAILED;
            }
            // FileOutputStream says "FILE (reason)".
            String reason = String.valueOf(e.getMessage());
            String prefix = invocation.output + " (";
            if (reason.startsWith(prefix) && reason.endsWith(")")) {
                reason = reason.substring(prefix.length(), reason.length() - 1);
            }
            err.println("hwgatek: cannot write " + invocation.output + ": " + reason);
            return ToolStatus.FAILED;
        }
        boolean closed = false;
        try {
            int status = invocation.command.run(file, err);
            closed = true;
            file.close();
            return status;
        } finally {
            if (!closed) {
                try {
                    file.close();
                } catch (ToolOutput.Failed alreadyFailing) {
                    // The first failure is the one to report.
                }
            }
        }
    }
}
