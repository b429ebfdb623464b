// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

/**
 * The tool's exit statuses, as its commands return them. What each status
 * means for each command is said to people in one place, the help text of
 * the command table ({@link ToolCommandTable}), which {@code --help} prints
 * and the manual page is made from.
 */
final class ToolStatus {

    /** The command did what it was asked. */
    static final int DONE = 0;
    /** A port operation or reading failed, the output cannot be written, or the library cannot be loaded. */
    static final int FAILED = 1;
    /** The command line is wrong, or an -a file has another header. */
    static final int BAD_ARGUMENTS = 2;
    /** 128 + SIGPIPE: what a shell reports for a process that SIGPIPE ended. */
    static final int READER_LEFT = 141;

    /** 128 + SIGINT: Ctrl-C; the JVM's own, after the shutdown hooks, never returned by a command. */
    static final int INTERRUPTED = 130;
    /** 128 + SIGTERM, likewise. */
    static final int TERMINATED = 143;

    private ToolStatus() {
    }
}
