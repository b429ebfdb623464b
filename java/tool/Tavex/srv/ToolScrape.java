// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.PrintStream;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLongArray;

/**
 * One board's channels as metrics in the text format that Prometheus
 * scrapes: each scrape reads the channels then, under the lock between
 * programs, with the q7460 command's diagnosis ({@link ToolBoard}). A
 * channel read has its sample; a channel that failed has none in that
 * answer, and its failure counter for the cause rises, so that no earlier
 * value is ever served as current. Every channel of every scrape is counted
 * once: taken, or failed for one cause.
 *
 * <p>The scrape has a deadline: a channel not begun by then is not tried,
 * and counts as a failure of what held the scrape up (the lock, when the
 * wait for another program reached the deadline; otherwise the deadline
 * itself). A reading once begun is finished, so a scrape may end up to one
 * reading (half a second for a board that stays busy) after it.
 *
 * <p>Port access opens at start; while it will not, every scrape tries
 * again, its channels count as failures of port access, and the answer says
 * why in the gauge {@code hwgatek_port_access_open}. Once open it stays
 * open until the JVM stops, whose shutdown hook closes it
 * ({@link ToolPortAccess}).
 */
final class ToolScrape {

    /** Why a channel has no sample, as the cause label says it. */
    enum Cause {
        TIMEOUT("timeout"),
        NO_BOARD("no_board"),
        TRANSFER("transfer"),
        LOCK("lock"),
        DEADLINE("deadline"),
        PORT_ACCESS("port_access");

        final String label;

        Cause(String label) {
            this.label = label;
        }
    }

    private static final Cause[] CAUSES = Cause.values();

    private final int base;
    private final int[] channels;
    private final long deadlineNanos;
    private final PrintStream err;
    private final String baseLabel;
    private final AtomicLongArray taken;
    /** Indexed by channel index * CAUSES.length + cause. */
    private final AtomicLongArray failed;

    private final Object opening = new Object();
    /** Guarded by `opening`: port access once open, and why it is not while it is not. */
    private ToolPortAccess access;
    private String notOpen;
    private volatile boolean toldCannotLock;

    ToolScrape(int base, int[] channels, long deadlineMs, PrintStream err) {
        this.base = base;
        this.channels = channels.clone();
        this.deadlineNanos = TimeUnit.MILLISECONDS.toNanos(deadlineMs);
        this.err = err;
        this.baseLabel = String.format(Locale.ROOT, "0x%X", base);
        this.taken = new AtomicLongArray(channels.length);
        this.failed = new AtomicLongArray(channels.length * CAUSES.length);
    }

    /**
     * Port access, opened if it is not yet; null while it will not open
     * (`notOpen` then says why). A change either way is said once on stderr.
     */
    ToolPortAccess portAccess() {
        synchronized (opening) {
            if (access == null) {
                access = ToolPortAccess.tryOpen();
                String why = access == null ? ToolDiagnosis.whyNotOpen() : null;
                if (why != null && !why.equals(notOpen)) {
                    err.println("hwgatek: serve: port access is not open: " + why
                            + "; serving anyway, trying again at each scrape");
                } else if (why == null && notOpen != null) {
                    err.println("hwgatek: serve: port access is open now");
                }
                notOpen = why;
            }
            return access;
        }
    }

    /** Closes port access, if it opened (the command could not start serving). */
    void close() {
        synchronized (opening) {
            if (access != null) {
                access.close();
                access = null;
            }
        }
    }

    /** Reads the channels now and answers with the metrics, in the text exposition format. */
    String scrape() {
        long started = System.nanoTime();
        ToolPortAccess open = portAccess();
        String why;
        synchronized (opening) {
            why = notOpen;
        }
        Integer[] millivolts = new Integer[channels.length];
        Cause late = Cause.DEADLINE;
        boolean noBoard = false;
        for (int i = 0; i < channels.length; i++) {
            Cause cause;
            if (open == null) {
                cause = Cause.PORT_ACCESS;
            } else if (noBoard) {
                cause = Cause.NO_BOARD; // nothing answers at the base: no other channel will
            } else {
                long left = started + deadlineNanos - System.nanoTime();
                if (left <= 0) {
                    cause = late;
                } else {
                    ToolBoard.Reading reading = read(channels[i], open, left);
                    if (reading == null) {
                        cause = late = Cause.LOCK;
                    } else if (reading.outcome == ToolBoard.Outcome.STOPPED) {
                        break; // the JVM is ending; this answer will not be sent
                    } else if (reading.outcome == ToolBoard.Outcome.READ) {
                        millivolts[i] = reading.millivolts;
                        cause = null;
                    } else if (reading.outcome == ToolBoard.Outcome.NO_BOARD) {
                        noBoard = true;
                        cause = Cause.NO_BOARD;
                    } else {
                        cause = reading.timedOut ? Cause.TIMEOUT : Cause.TRANSFER;
                    }
                }
            }
            if (cause == null) {
                taken.incrementAndGet(i);
            } else {
                failed.incrementAndGet(i * CAUSES.length + cause.ordinal());
            }
        }
        return text(millivolts, why, System.nanoTime() - started);
    }

    /** One reading under the lock, whose wait ends by `left`; null when the wait gave up. */
    private ToolBoard.Reading read(final int channel, final ToolPortAccess open, long left) {
        ToolBoard.Reading reading;
        try {
            reading = ToolLock.holding(open, err, left, new ToolLock.Conversation<ToolBoard.Reading>() {
                @Override
                public ToolBoard.Reading hold() {
                    return ToolBoard.read(base, channel, open);
                }
            });
        } catch (hwGateKLock.CannotLock e) {
            // Lost while serving (it was there at start): a lock failure of this
            // channel, said once; the counters carry the rest.
            if (!toldCannotLock) {
                toldCannotLock = true;
                err.println("hwgatek: serve: " + e.getMessage());
            }
            return null;
        }
        if (reading == null && open.stopping()) {
            return ToolBoard.read(base, channel, open); // STOPPED at once
        }
        return reading;
    }

    private String text(Integer[] millivolts, String notOpenBecause, long tookNanos) {
        StringBuilder text = new StringBuilder(4096);
        family(text, "hwgatek_q7460_millivolts", "gauge", "Input of a Q7460 channel read during this scrape,"
                + " in millivolts; a channel that could not be read has no sample (see"
                + " hwgatek_q7460_readings_failed_total).");
        for (int i = 0; i < channels.length; i++) {
            if (millivolts[i] != null) {
                text.append("hwgatek_q7460_millivolts").append(channelLabels(i)).append('}')
                        .append(' ').append(millivolts[i]).append('\n');
            }
        }
        family(text, "hwgatek_q7460_readings_taken_total", "counter",
                "Readings of a Q7460 channel taken since the command started.");
        for (int i = 0; i < channels.length; i++) {
            text.append("hwgatek_q7460_readings_taken_total").append(channelLabels(i)).append("} ")
                    .append(taken.get(i)).append('\n');
        }
        family(text, "hwgatek_q7460_readings_failed_total", "counter",
                "Readings of a Q7460 channel that failed since the command started, by cause: timeout"
                + " (the board stayed busy), no_board (nothing answers at the base), transfer (a port"
                + " transfer failed), lock (another program held the ports until the deadline),"
                + " deadline (the scrape's deadline came first), port_access (port access is not open).");
        for (int i = 0; i < channels.length; i++) {
            for (Cause cause : CAUSES) {
                text.append("hwgatek_q7460_readings_failed_total").append(channelLabels(i))
                        .append(",cause=\"").append(cause.label).append("\"} ")
                        .append(failed.get(i * CAUSES.length + cause.ordinal())).append('\n');
            }
        }
        family(text, "hwgatek_port_access_open", "gauge",
                "1 when port access is open; 0 when it is not, with the reason as a label.");
        if (notOpenBecause == null) {
            text.append("hwgatek_port_access_open 1\n");
        } else {
            text.append("hwgatek_port_access_open{reason=\"").append(labelValue(notOpenBecause)).append("\"} 0\n");
        }
        family(text, "hwgatek_scrape_duration_seconds", "gauge",
                "How long this scrape took to read the channels.");
        text.append("hwgatek_scrape_duration_seconds ")
                .append(String.format(Locale.ROOT, "%.6f", tookNanos / 1e9)).append('\n');
        return text.toString();
    }

    private static void family(StringBuilder text, String name, String type, String help) {
        text.append("# HELP ").append(name).append(' ').append(help).append('\n');
        text.append("# TYPE ").append(name).append(' ').append(type).append('\n');
    }

    /** The labels of channel index i, without the closing brace. */
    private String channelLabels(int i) {
        return "{base=\"" + baseLabel + "\",channel=\"" + channels[i] + "\"";
    }

    /** A label value as the text format wants it: backslash, double quote and newline escaped. */
    static String labelValue(String value) {
        return value.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    }
}
