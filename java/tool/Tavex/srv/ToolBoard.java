// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.PrintStream;
import java.util.Locale;
import java.util.concurrent.TimeUnit;

/**
 * One reading of a Q7460 channel, and what went wrong when there is none.
 *
 * <p>ioReadQ7460 returns -1 for a time-out (the board stayed busy for a
 * quarter second), for a failed transfer (the library printed which, and gave
 * up at once), for nothing at all at the address (the status register floats
 * at 0xFF, which also looks busy), and for a true reading of -1 mV (a count
 * of -1). The board's registers after the fact cannot tell these apart: a
 * conversation cut short by a failed control write leaves the previous
 * channel's data bytes in place, which may well be another -1.
 *
 * <p>So after a -1 the tool holds the conversation once more itself, with
 * the same register protocol, one transfer at a time, each of whose results
 * it sees: three control bytes (channel, channel with the start bit,
 * channel), the busy wait on the status register, then the low and the high
 * data byte. Only the board's two registers are touched. The outcome is the
 * evidence:
 * <ul>
 * <li>every transfer succeeded: the repeat's count is this channel's
 *     conversion, whatever it is (-1 mV included);
 * <li>a transfer failed: no reading, and the failed transfer is named;
 * <li>the board stayed busy for the library's quarter second: a time-out,
 *     or, if its status read 0xFF throughout, no board.
 * </ul>
 * The busy wait ends at a quarter second of wall time, or once its status
 * reads have taken a quarter second of settle delays (2500 of the library's
 * 100 µs), whichever comes first: the library's own clock counts the
 * latter, not the wall, where time is simulated. As in the library, a
 * time-out follows a busy status read, here one begun after the limit.
 * ConversationTest holds the repeat to the library's conversation on the
 * simulated board, transfer by transfer.
 *
 * <p>The whole reading, repeat included, holds the class monitor, so no
 * other transfer of this process comes between its bytes.
 */
final class ToolBoard {

    // The register bits and the time limit as the library has them (src/core/q7460.cpp).
    private static final int BUSY = 0x40;
    private static final int START = 0x40;
    private static final int LOW_SELECT = 0x20;
    private static final int HIGH_SELECT = 0x10;
    /** What a port with nothing behind it reads. */
    private static final int FLOATING = 0xFF;
    /** The library's busy-wait limit. */
    private static final long QUARTER_SECOND = TimeUnit.MILLISECONDS.toNanos(250);
    /**
     * The busy wait's limit in wall time. ConversationTest lifts it, so that
     * the status reads alone end the wait, as the library's simulated clock
     * does: the wall is the speed of the machine the test runs on.
     */
    static long wallLimitNanos = QUARTER_SECOND;
    /** A quarter second of the library's 100 µs settle delays. */
    private static final int STATUS_READS = 2500;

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
        /** A FAILED reading whose board stayed busy, as opposed to a failed transfer. */
        final boolean timedOut;

        private Reading(Outcome outcome, int millivolts, String failure) {
            this(outcome, millivolts, failure, false);
        }

        private Reading(Outcome outcome, int millivolts, String failure, boolean timedOut) {
            this.outcome = outcome;
            this.millivolts = millivolts;
            this.failure = failure;
            this.timedOut = timedOut;
        }

        static Reading of(int millivolts) {
            return new Reading(Outcome.READ, millivolts, null);
        }

        static Reading failed(String why) {
            return new Reading(Outcome.FAILED, 0, why);
        }
    }

    private static final Reading STOPPED = new Reading(Outcome.STOPPED, 0, null);

    /** The reading with the lock between programs held around it and its check (ToolLock). */
    static Reading read(final int base, final int channel, final ToolPortAccess access, PrintStream err) {
        Reading reading = ToolLock.holding(access, err, new ToolLock.Conversation<Reading>() {
            @Override
            public Reading hold() {
                return read(base, channel, access);
            }
        });
        if (reading != null) {
            return reading;
        }
        return access.stopping() ? STOPPED : Reading.failed(ToolLock.gaveUp());
    }

    static Reading read(int base, int channel, ToolPortAccess access) {
        synchronized (hwGateK.class) {
            if (access.stopping()) {
                return STOPPED; // port access may be closed already
            }
            int millivolts = hwGateK.ioReadQ7460(base, channel);
            if (millivolts != hwGateKResult.NO_READING) {
                return Reading.of(millivolts);
            }
            return access.stopping() ? STOPPED : repeat(base, channel, access);
        }
    }

    /**
     * The conversation again, transfer by transfer (see the class comment).
     * The caller holds the monitor; package-private for ConversationTest.
     */
    static Reading repeat(int base, int channel, ToolPortAccess access) {
        int number = channel & 0x0F;
        int control = base + 1;
        int[] pulse = {number, number | START, number};
        for (int i = 0; i < pulse.length; i++) {
            int written = hwGateK.ioWritePort(control, (byte) pulse[i]);
            if (written < 0) {
                return failed("control byte " + hex2(pulse[i]) + " to " + ToolPortAccess.hex(control), written);
            }
        }
        long started = System.nanoTime();
        boolean floating = true;
        for (int reads = 0; ; reads++) {
            if (access.stopping()) {
                return STOPPED;
            }
            // Taken before the read: a time-out rests on a busy status read
            // made after the limit, not on a pause of this process.
            boolean late = reads >= STATUS_READS || System.nanoTime() - started >= wallLimitNanos;
            int status = hwGateK.ioReadPort(base);
            if (status < 0) {
                return failed("status read at " + ToolPortAccess.hex(base), status);
            }
            floating &= status == FLOATING;
            if ((status & BUSY) == 0) {
                break;
            }
            if (late) {
                if (floating) {
                    return new Reading(Outcome.NO_BOARD, 0, ToolDiagnosis.noBoard(base));
                }
                return new Reading(Outcome.FAILED, 0, ToolDiagnosis.TIME_OUT, true);
            }
        }
        int low = selectAndRead(control, number | LOW_SELECT);
        if (low < 0) {
            return failed("low data byte at " + ToolPortAccess.hex(control), low);
        }
        int high = selectAndRead(control, number | HIGH_SELECT);
        if (high < 0) {
            return failed("high data byte at " + ToolPortAccess.hex(control), high);
        }
        return Reading.of(millivolts(low, high));
    }

    /** The select write, then the read; the first negative result. */
    private static int selectAndRead(int control, int select) {
        int written = hwGateK.ioWritePort(control, (byte) select);
        return written < 0 ? written : hwGateK.ioReadPort(control);
    }

    private static Reading failed(String transfer, int code) {
        return Reading.failed(ToolDiagnosis.readingFailed(transfer, code));
    }

    /** Sign and 12-bit magnitude, scaled so that a count of 4096 would be 5000 mV. */
    static int millivolts(int low, int high) {
        int magnitude = low + (high & 0x0F) * 256;
        int count = (high & 0x80) != 0 ? magnitude : -magnitude;
        return count * 5000 / 4096;
    }

    private static String hex2(int value) {
        return String.format(Locale.ROOT, "0x%02X", value & 0xFF);
    }
}
