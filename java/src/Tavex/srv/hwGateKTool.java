package Tavex.srv;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;

/**
 * The command line of hwgatek.jar: {@code inb}, {@code outb} and
 * {@code q7460}, in the manner of the Linux port tools, and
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
 * the library.
 *
 * <p>Exit status: 0 done; 1 a port operation or a reading failed, the output
 * file cannot be written, or the native library cannot be loaded; 2 bad
 * arguments; 130 stopped by Ctrl-C.
 */
public final class hwGateKTool {

    static final int DONE = 0;
    static final int FAILED = 1;
    static final int BAD_ARGUMENTS = 2;

    private hwGateKTool() {
    }

    public static void main(String[] args) {
        int status;
        try {
            status = run(args, System.out, System.err);
        } catch (UnsatisfiedLinkError | NoClassDefFoundError e) {
            System.err.println("hwgatek: " + e.getMessage());
            status = FAILED;
        }
        System.out.flush();
        System.exit(status);
    }

    static int run(String[] args, PrintStream out, PrintStream err) {
        ToolArguments.Invocation invocation;
        try {
            invocation = ToolArguments.parse(args);
        } catch (ToolArguments.BadArguments e) {
            if (e.getMessage() != null) {
                err.println("hwgatek: " + e.getMessage());
            }
            err.println(e.usage);
            return BAD_ARGUMENTS;
        }
        if (invocation.help != null) {
            out.println(invocation.help);
            return DONE;
        }
        if (invocation.version) {
            return ToolCommands.version(out, err);
        }
        if (invocation.output == null || invocation.output.equals("-")) {
            return invocation.command.run(out, err);
        }
        // Opened before port access, like a shell's redirection; each line
        // is written out at once, so that a log stopped by Ctrl-C is whole.
        PrintStream file;
        try {
            file = new PrintStream(new FileOutputStream(invocation.output), true);
        } catch (IOException | SecurityException e) {
            // FileOutputStream says "FILE (reason)".
            String reason = String.valueOf(e.getMessage());
            String prefix = invocation.output + " (";
            if (reason.startsWith(prefix) && reason.endsWith(")")) {
                reason = reason.substring(prefix.length(), reason.length() - 1);
            }
            err.println("hwgatek: cannot write " + invocation.output + ": " + reason);
            return FAILED;
        }
        try {
            int status = invocation.command.run(file, err);
            if (file.checkError()) {
                err.println("hwgatek: cannot write " + invocation.output);
                return FAILED;
            }
            return status;
        } finally {
            file.close();
        }
    }
}
