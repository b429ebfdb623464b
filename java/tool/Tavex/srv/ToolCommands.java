// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.time.Instant;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.Locale;
import java.util.concurrent.TimeUnit;

/**
 * The commands: inb, outb, q7460 (table, CSV or log) and --version. Each
 * port command opens port access before its transfers and closes it after,
 * also when a line cannot be written (which ends the command at once).
 * Readings go to `out` (standard output, or the -o file); failures go to
 * `err`, one line each.
 */
final class ToolCommands {

    private ToolCommands() {
    }

    /** A command, checked and ready to run. */
    interface Command {
        int run(ToolOutput out, PrintStream err) throws ToolOutput.Failed;

        /** The first line the command writes, its header; null when it writes none. */
        default String header() {
            return null;
        }
    }

    /** A command that opens port access, makes its transfers and closes port access. */
    private abstract static class WithPortAccess implements Command {
        @Override
        public final int run(ToolOutput out, PrintStream err) throws ToolOutput.Failed {
            ToolPortAccess access = ToolPortAccess.open(err);
            if (access == null) {
                return ToolStatus.FAILED;
            }
            try {
                if (!ToolLock.ready(err)) {
                    return ToolStatus.FAILED;
                }
                return transfers(access, out, err);
            } catch (hwGateKLock.CannotLock e) {
                // Lost after the first transfer: the readings so far stand, the command ends.
                err.println("hwgatek: " + e.getMessage());
                return ToolStatus.FAILED;
            } finally {
                access.close();
            }
        }

        abstract int transfers(ToolPortAccess access, ToolOutput out, PrintStream err)
                throws ToolOutput.Failed;
    }

    static Command inb(final int port) {
        return new WithPortAccess() {
            @Override
            int transfers(ToolPortAccess access, ToolOutput out, PrintStream err)
                    throws ToolOutput.Failed {
                Integer value = ToolLock.holding(access, err, new ToolLock.Conversation<Integer>() {
                    @Override
                    public Integer hold() {
                        return hwGateK.ioReadPort(port);
                    }
                });
                if (value == null) {
                    return gaveUp(access, err, "inb " + ToolPortAccess.hex(port));
                }
                if (value < 0) {
                    err.println("hwgatek: inb " + ToolPortAccess.hex(port) + ": "
                            + ToolDiagnosis.transferFailure(value));
                    return ToolStatus.FAILED;
                }
                out.line(byteHex(value));
                return ToolStatus.DONE;
            }
        };
    }

    static Command outb(final int port, final byte b) {
        return new WithPortAccess() {
            @Override
            int transfers(ToolPortAccess access, ToolOutput out, PrintStream err)
                    throws ToolOutput.Failed {
                Integer result = ToolLock.holding(access, err, new ToolLock.Conversation<Integer>() {
                    @Override
                    public Integer hold() {
                        return hwGateK.ioWritePort(port, b);
                    }
                });
                if (result == null) {
                    return gaveUp(access, err, "outb " + ToolPortAccess.hex(port));
                }
                if (result < 0) {
                    err.println("hwgatek: outb " + ToolPortAccess.hex(port) + " "
                            + String.format(Locale.ROOT, "0x%02X", b & 0xFF) + ": "
                            + ToolDiagnosis.transferFailure(result));
                    return ToolStatus.FAILED;
                }
                return ToolStatus.DONE;
            }
        };
    }

    /** No lock for a transfer: stopping (said by nobody), or the wait gave up. */
    private static int gaveUp(ToolPortAccess access, PrintStream err, String what) {
        if (!access.stopping()) {
            err.println("hwgatek: " + what + ": " + ToolLock.gaveUp());
        }
        return ToolStatus.FAILED;
    }

    /** A table (channel, mV) or CSV rows; a failed channel's CSV cell is left empty. */
    static Command q7460(final int base, final int[] channels, final boolean csv) {
        return new WithPortAccess() {
            @Override
            public String header() {
                return csv ? "channel,mV" : String.format(Locale.ROOT, "%7s %6s", "channel", "mV");
            }

            @Override
            int transfers(ToolPortAccess access, ToolOutput out, PrintStream err)
                    throws ToolOutput.Failed {
                BoardReadout readout = new BoardReadout(base, access, err);
                out.header(header());
                for (int channel : channels) {
                    ToolBoard.Reading reading = readout.read(channel);
                    if (reading == null) {
                        break;
                    }
                    if (reading.outcome == ToolBoard.Outcome.READ) {
                        out.line(csv ? channel + "," + reading.millivolts
                                        : String.format(Locale.ROOT, "%7d %6d", channel, reading.millivolts));
                    } else if (csv) {
                        out.line(channel + ",");
                    }
                }
                return readout.failed ? ToolStatus.FAILED : ToolStatus.DONE;
            }
        };
    }

    /** The log's time stamps; made on first use, as java.time is slow to load. */
    private static final class LogClock {
        static final DateTimeFormatter TIME = DateTimeFormatter
                .ofPattern("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", Locale.ROOT).withZone(ZoneOffset.UTC);
    }

    /**
     * Timestamped CSV rows every `intervalMs`, `rows` of them (0: until
     * stopped). A failed channel leaves its cell empty; a row under way when
     * the JVM is stopped is left out.
     */
    static Command q7460Log(final int base, final int[] channels, final long intervalMs,
            final long rows) {
        return new WithPortAccess() {
            @Override
            public String header() {
                StringBuilder header = new StringBuilder("time");
                for (int channel : channels) {
                    header.append(",ch").append(channel).append("_mV");
                }
                return header.toString();
            }

            @Override
            int transfers(ToolPortAccess access, ToolOutput out, PrintStream err)
                    throws ToolOutput.Failed {
                boolean failed = false;
                out.header(header());
                long interval = TimeUnit.MILLISECONDS.toNanos(intervalMs);
                long next = System.nanoTime();
                rows:
                for (long row = 0; rows == 0 || row < rows; row++) {
                    if (row > 0 && access.waitUntil(next)) {
                        break;
                    }
                    next += interval;
                    BoardReadout readout = new BoardReadout(base, access, err);
                    StringBuilder line = new StringBuilder(LogClock.TIME.format(Instant.now()));
                    for (int channel : channels) {
                        ToolBoard.Reading reading = readout.read(channel);
                        if (reading == null) {
                            break rows;
                        }
                        line.append(',');
                        if (reading.outcome == ToolBoard.Outcome.READ) {
                            line.append(reading.millivolts);
                        }
                    }
                    failed |= readout.failed;
                    out.line(line.toString());
                    if (System.nanoTime() - next > interval) {
                        next = System.nanoTime(); // fell behind: no burst of rows to catch up
                    }
                }
                return failed ? ToolStatus.FAILED : ToolStatus.DONE;
            }
        };
    }

    /**
     * The readings of one board's channels for one table or one log row:
     * each failure reported on `err`; a board that does not answer reported
     * once, and its other channels not tried.
     */
    private static final class BoardReadout {
        private final int base;
        private final ToolPortAccess access;
        private final PrintStream err;
        private ToolBoard.Reading absent;
        boolean failed;

        BoardReadout(int base, ToolPortAccess access, PrintStream err) {
            this.base = base;
            this.access = access;
            this.err = err;
        }

        /** The channel's reading; null when the JVM is stopping. */
        ToolBoard.Reading read(int channel) {
            if (absent != null) {
                return absent;
            }
            if (access.stopping()) {
                return null;
            }
            ToolBoard.Reading reading = ToolBoard.read(base, channel, access, err);
            switch (reading.outcome) {
                case STOPPED:
                    return null;
                case NO_BOARD:
                    absent = reading;
                    err.println("hwgatek: q7460 " + ToolPortAccess.hex(base) + ": " + reading.failure);
                    failed = true;
                    break;
                case FAILED:
                    err.println("hwgatek: q7460 " + ToolPortAccess.hex(base) + " channel " + channel
                            + ": " + reading.failure);
                    failed = true;
                    break;
                default:
                    break;
            }
            return reading;
        }
    }

    /** 0xNN, without java.util.Formatter, which the JVM is slow to load. */
    static String byteHex(int value) {
        String digits = "0123456789ABCDEF";
        return "0x" + digits.charAt((value >> 4) & 0xF) + digits.charAt(value & 0xF);
    }

    /**
     * The version from the jar's manifest, then the SHA-256 of each native
     * library in the jar, in full: the same bytes as the package installs,
     * so the same digits as sha256sum of the installed file. Loads no library.
     */
    static int version(ToolOutput out, PrintStream err) throws ToolOutput.Failed {
        Package tool = ToolCommands.class.getPackage();
        String version = tool == null ? null : tool.getImplementationVersion();
        out.line("hwgatek " + (version != null ? version : "(version unknown: not run from its jar)"));
        int status = ToolStatus.DONE;
        for (String[] bundle : hwGateKLoader.BUNDLES) {
            String name = bundle[0] + "/" + bundle[1];
            try (InputStream library = ToolCommands.class.getResourceAsStream("/" + name)) {
                if (library != null) {
                    out.line(name + " sha256:" + hwGateKSha256.of(library));
                }
            } catch (IOException e) {
                err.println("hwgatek: cannot read " + name + " in the jar: " + e.getMessage());
                status = ToolStatus.FAILED;
            }
        }
        return status;
    }
}
