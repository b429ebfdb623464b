// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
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
 *
 * <p>Appended to ({@code -a}), a file keeps one layout and whole lines: a
 * command's header goes in only when the file is empty, a file that begins
 * with another header is refused before anything is written, and a last
 * line cut short (the machine lost power mid-row) is cut off before the
 * first new line, so that no row is glued onto half of another.
 */
final class ToolOutput {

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

    /** A file that cannot be appended to as asked: bad arguments, not a failure to write. */
    static final class Refused extends Exception {
        private static final long serialVersionUID = 1L;

        Refused(String message) {
            super(message);
        }
    }

    /** How far into a file its first line (the header) is looked for. */
    private static final int HEADER_LIMIT = 4096;

    private final String name;
    private final OutputStream stream;
    /** For cutting off a partial line; null where there is no file. */
    private final FileChannel channel;
    /** The header the file begins with already: the command's is not written again. */
    private final String kept;

    private ToolOutput(String name, OutputStream stream, FileChannel channel) {
        this(name, stream, channel, null);
    }

    private ToolOutput(String name, OutputStream stream, FileChannel channel, String kept) {
        this.name = name;
        this.stream = stream;
        this.channel = channel;
        this.kept = kept;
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

    /**
     * FILE, created if absent, its lines kept and the new ones added after
     * them. `header` is the first line the command writes (null: none); a
     * file that begins with another first line is refused. A last line
     * without its newline is cut off, and `err` told how many bytes went.
     */
    static ToolOutput append(String path, String header, PrintStream err)
            throws IOException, Refused {
        // Read and write: the first and last lines are read before anything is written.
        FileChannel channel = FileChannel.open(Paths.get(path), StandardOpenOption.READ,
                StandardOpenOption.WRITE, StandardOpenOption.CREATE);
        boolean handedOver = false;
        try {
            long size = channel.size();
            long whole = lastWholeLineEnd(channel, size);
            String first = whole > 0 ? firstLine(channel) : null;
            if (header != null && first != null && !first.equals(header)) {
                throw new Refused(path + " begins with the header '" + first + "', but this command"
                        + " writes '" + header + "': one file holds one layout, so append to another file");
            }
            if (whole < size) {
                channel.truncate(whole);
                err.println("hwgatek: " + path + " ended in a line cut short: dropped its last "
                        + (size - whole) + " bytes");
            }
            if (whole > 0) {
                channel.position(whole); // not for a pipe or a device, which cannot seek
            }
            ToolOutput output = new ToolOutput(path, Channels.newOutputStream(channel), channel,
                    first != null ? header : null);
            handedOver = true;
            return output;
        } finally {
            if (!handedOver) {
                channel.close();
            }
        }
    }

    /** What follows "cannot append to FILE: " for a file that would not open. */
    static String openFailure(IOException e) {
        if (e instanceof NoSuchFileException) {
            return "No such file or directory";
        }
        if (e instanceof AccessDeniedException) {
            return "Permission denied";
        }
        if (e instanceof FileSystemException && ((FileSystemException) e).getReason() != null) {
            return ((FileSystemException) e).getReason();
        }
        return String.valueOf(e.getMessage());
    }

    /**
     * Where the file's last whole line ends: its size when it ends in a
     * newline (or is empty or not a regular file), else just after the last
     * newline, 0 when there is none.
     */
    private static long lastWholeLineEnd(FileChannel channel, long size) throws IOException {
        ByteBuffer buffer = ByteBuffer.allocate(HEADER_LIMIT);
        for (long end = size; end > 0; ) {
            long start = Math.max(0, end - buffer.capacity());
            buffer.clear().limit((int) (end - start));
            while (buffer.hasRemaining()) {
                if (channel.read(buffer, start + buffer.position()) < 0) {
                    return size; // shrank meanwhile: nothing to judge
                }
            }
            for (int i = buffer.limit() - 1; i >= 0; i--) {
                if (buffer.get(i) == '\n') {
                    return start + i + 1;
                }
            }
            end = start;
        }
        return 0;
    }

    /** The file's first line, without its newline (at most HEADER_LIMIT bytes of it). */
    private static String firstLine(FileChannel channel) throws IOException {
        ByteBuffer buffer = ByteBuffer.allocate(HEADER_LIMIT);
        while (buffer.hasRemaining() && channel.read(buffer, buffer.position()) > 0) {
            // until the buffer is full or the file ends
        }
        int length = 0;
        while (length < buffer.position() && buffer.get(length) != '\n') {
            length++;
        }
        return new String(buffer.array(), 0, length, StandardCharsets.UTF_8);
    }

    /** Any stream, under a name for messages (tests). */
    static ToolOutput of(String name, OutputStream stream) {
        return new ToolOutput(name, stream, null);
    }

    String name() {
        return name;
    }

    /**
     * The command's first line, its header: written, unless the file it is
     * appended to begins with it already.
     */
    void header(String text) throws Failed {
        if (!text.equals(kept)) {
            line(text);
        }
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
