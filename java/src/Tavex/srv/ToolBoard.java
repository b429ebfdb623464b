package Tavex.srv;

import java.util.concurrent.TimeUnit;

/**
 * One reading of a Q7460 channel, and what went wrong when there is none.
 *
 * <p>ioReadQ7460 returns -1 for four different things: a time-out (the board
 * stayed busy for a quarter second), a failed transfer (the library printed
 * which, and gave up at once), nothing at all at the address (the status
 * register floats at 0xFF, which also looks busy), and a true reading of
 * -1 mV (a count of -1). After a -1 the board itself is asked, while the
 * class monitor keeps every other transfer out:
 * <ul>
 * <li>its status reads 0xFF: no board answers there;
 * <li>it is busy: a conversion is still under way. It may have been cut
 *     short by a failed transfer, so it is given what is left of the quarter
 *     second since the reading began; still busy then, it has timed out;
 * <li>it is idle: its data bytes are read back. A count of -1 (low byte 1,
 *     high byte with sign and magnitude bits clear) is a true -1 mV; anything
 *     else means that a transfer failed.
 * </ul>
 */
final class ToolBoard {

    private static final int BUSY = 0x40;
    private static final int LOW_SELECT = 0x20;
    private static final int HIGH_SELECT = 0x10;
    /** What a port with nothing behind it reads. */
    private static final int FLOATING = 0xFF;
    /** The library's busy-wait limit. */
    private static final long QUARTER_SECOND = TimeUnit.MILLISECONDS.toNanos(250);
    private static final long POLL = TimeUnit.MILLISECONDS.toNanos(1);

    private ToolBoard() {
    }

    enum Outcome {
        /** A reading in millivolts. */
        READ,
        /** No reading: a transfer failed or the board timed out (see `failure`). */
        FAILED,
        /** Nothing answers at the base address: no other channel will answer either. */
        NO_BOARD,
        /** The JVM is stopping; the reading was abandoned. */
        STOPPED
    }

    /** A reading in millivolts, or why there is none. */
    static final class Reading {
        final Outcome outcome;
        final int millivolts;
        final String failure;

        private Reading(Outcome outcome, int millivolts, String failure) {
            this.outcome = outcome;
            this.millivolts = millivolts;
            this.failure = failure;
        }

        static Reading of(int millivolts) {
            return new Reading(Outcome.READ, millivolts, null);
        }

        static Reading failed(String why) {
            return new Reading(Outcome.FAILED, 0, why);
        }
    }

    static Reading read(int base, int channel, ToolPortAccess access) {
        synchronized (hwGateK.class) {
            if (access.stopping()) {
                return new Reading(Outcome.STOPPED, 0, null); // port access may be closed already
            }
            long started = System.nanoTime();
            int millivolts = hwGateK.ioReadQ7460(base, channel);
            return millivolts != -1 ? Reading.of(millivolts) : check(base, channel, started, access);
        }
    }

    /** After a -1: asks the board what it was (see the class comment). Holds the monitor. */
    private static Reading check(int base, int channel, long started, ToolPortAccess access) {
        int status = hwGateK.ioReadPort(base);
        while (status >= 0 && status != FLOATING && (status & BUSY) != 0
                && System.nanoTime() - started < QUARTER_SECOND) {
            if (access.pause(POLL)) {
                return new Reading(Outcome.STOPPED, 0, null);
            }
            status = hwGateK.ioReadPort(base);
        }
        if (status < 0) {
            return Reading.failed("reading failed: " + ToolPortAccess.transferFailure(status));
        }
        if (status == FLOATING) {
            return new Reading(Outcome.NO_BOARD, 0, "no board answers at " + ToolPortAccess.hex(base)
                    + " (its status register reads 0xFF)");
        }
        if ((status & BUSY) != 0) {
            return Reading.failed("time-out: the board stayed busy for a quarter second");
        }
        int control = base + 1;
        int low = selectAndRead(control, channel | LOW_SELECT);
        int high = low < 0 ? low : selectAndRead(control, channel | HIGH_SELECT);
        if (high < 0) {
            return Reading.failed("reading failed: " + ToolPortAccess.transferFailure(high));
        }
        if (low == 1 && (high & 0x8F) == 0) {
            return Reading.of(-1);
        }
        return Reading.failed("reading failed: a transfer to the board failed (the library's message"
                + " names it)");
    }

    private static int selectAndRead(int control, int select) {
        int written = hwGateK.ioWritePort(control, (byte) select);
        return written < 0 ? written : hwGateK.ioReadPort(control);
    }
}
