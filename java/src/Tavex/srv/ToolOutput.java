package Tavex.srv;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.util.Locale;

/**
 * Where the tool's lines go: standard output or the -o file, through this
 * one path. Each line is one unbuffered write whose error is seen at once
 * (a PrintStream would swallow it), so that the command stops at the first
 * line that is lost instead of reading on into nothing.
 *
 * <p>A write that fails part-way leaves part of a line behind; in a file
 * (standard output redirected to one included) the line is cut off again,
 * so that the file ends at its last whole line.
 *
 * <p>A pipe whose reader has gone ({@code … | head}) is not a failure: the
 * reader left on purpose. The tool then ends quietly with the status a
 * shell reports for a process ended by SIGPIPE, as a C tool would; the JVM
 * ignores SIGPIPE, so the write error is where it shows.
 */
final class ToolOutput {

    /** 128 + SIGPIPE: what a shell reports for a process that SIGPIPE ended. */
    static final int READER_LEFT = 141;

    /** A line that could not be written. */
    static final class Failed extends Exception {
        private static final long serialVersionUID = 1L;
        /** The reader of a pipe went away: end quietly. */
        final boolean readerLeft;

        Failed(String message, boolean readerLeft) {
            super(message);
            this.readerLeft = readerLeft;
        }
    }

    private final String name;
    private final OutputStream stream;
    /** For cutting off a partial line; null where there is no file. */
    private final FileChannel channel;

    private ToolOutput(String name, OutputStream stream, FileChannel channel) {
        this.name = name;
        this.stream = stream;
        this.channel = channel;
    }

    /** The process's standard output (file descriptor 1, not System.out). */
    static ToolOutput standardOutput() {
        FileOutputStream out = new FileOutputStream(FileDescriptor.out);
        return new ToolOutput("standard output", out, out.getChannel());
    }

    /** FILE, created or emptied. */
    static ToolOutput file(String path) throws IOException {
        FileOutputStream out = new FileOutputStream(path);
        return new ToolOutput(path, out, out.getChannel());
    }

    /** Any stream, under a name for messages (tests). */
    static ToolOutput of(String name, OutputStream stream) {
        return new ToolOutput(name, stream, null);
    }

    String name() {
        return name;
    }

    /** Writes `text` and a newline in one write, or says why it could not. */
    void line(String text) throws Failed {
        byte[] bytes = (text + "\n").getBytes(StandardCharsets.UTF_8);
        long start = position();
        try {
            stream.write(bytes);
            stream.flush();
        } catch (IOException e) {
            String reason = e.getMessage() != null ? e.getMessage() : e.toString();
            boolean readerLeft = isBrokenPipe(reason);
            if (!readerLeft && start >= 0) {
                cutBackTo(start);
            }
            throw new Failed("cannot write " + name + ": " + reason, readerLeft);
        }
    }

    void close() throws Failed {
        try {
            stream.close();
        } catch (IOException e) {
            throw new Failed("cannot write " + name + ": " + e.getMessage(), false);
        }
    }

    /** Where the next line starts in a file; -1 for a pipe, a terminal or a device. */
    private long position() {
        if (channel == null) {
            return -1;
        }
        try {
            return channel.position();
        } catch (IOException notSeekable) {
            return -1;
        }
    }

    private void cutBackTo(long start) {
        try {
            if (channel.size() > start) {
                channel.truncate(start);
            }
        } catch (IOException | UnsupportedOperationException notAFile) {
            // A device such as /dev/full: nothing was kept to cut back.
        }
    }

    /**
     * Whether a write error is EPIPE: Linux's "Broken pipe", Windows' "The
     * pipe is being closed" or "The pipe has been ended".
     */
    static boolean isBrokenPipe(String reason) {
        String text = reason.toLowerCase(Locale.ROOT);
        return text.contains("broken pipe") || text.contains("pipe is being closed")
                || text.contains("pipe has been ended");
    }
}
