// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.List;
import java.util.stream.Collectors;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The tool's repeat of a Q7460 reading (ToolBoard.repeat, which holds the
 * conversation itself after the library's -1) held to the library's own
 * conversation (hwGateK.ioReadQ7460): on the same simulated board, channel
 * by channel, the simulator's transfer logs must be the same transfer by
 * transfer and the millivolts equal. The library's settle pauses are left
 * out of the comparison: the repeat's transfers go through the library one
 * at a time and pause as they do, but the library pauses once more after
 * the start pulse, which shows only on a board whose conversion is timed in
 * microseconds (the rows here count it in status reads).
 *
 * <p>Each side opens port access on its own, and each open reads the
 * scenario file afresh (HWGATEK_SIM_SCENARIO, set by CTest for this class):
 * both meet the same board, in the same state.
 */
class ConversationTest {

    /**
     * Channel by channel: the raw data bytes (low, high) and the millivolts
     * they are: both signs, zero of either sign, the ends of the range, a
     * count of -1 mV (the library's -1, here a reading), the bits 4-6 of the
     * high byte that count for nothing, and truncation toward zero. Each
     * channel's value differs, so that a conversation with the wrong channel
     * shows.
     */
    private static final int[][] CHANNELS = {
        {0x00, 0x80, 0},        // +0
        {0x00, 0x00, 0},        // -0
        {0xFF, 0x8F, 4998},     // full scale, positive
        {0xFF, 0x0F, -4998},    // full scale, negative
        {0x01, 0x80, 1},
        {0x01, 0x00, -1},       // what the library also returns for no reading
        {0x00, 0x88, 2500},     // the high byte's magnitude bits alone
        {0x00, 0x08, -2500},
        {0x34, 0xF2, 688},      // bits 4-6 of the high byte set: ignored
        {0x34, 0x72, -688},
        {0xFF, 0x80, 311},      // the low byte's magnitude bits alone
        {0x00, 0x81, 312},
        {0x00, 0x01, -312},
        {0xFE, 0x8F, 4997},
        {0x03, 0x00, -3},       // -3.66: toward zero, not -4
        {0x80, 0x07, -2343},
    };

    @RegisterExtension
    static final SimScenario SIM = new SimScenario("hwgatek-conversation");

    /**
     * The repeat's wait ends by its count of status reads alone, as the
     * library's does by its simulated clock: a quarter second of wall time
     * is a few dozen reads in the emulated PC, and the rows would be its speed.
     */
    @BeforeAll
    static void statusReadsAlone() {
        ToolBoard.wallLimitNanos = Long.MAX_VALUE;
    }

    /** The board of every row: its base, and the channels' data bytes. */
    private static void board(String conversion, boolean present) throws Exception {
        StringBuilder data = new StringBuilder();
        for (int channel = 0; channel < CHANNELS.length; channel++) {
            data.append(channel == 0 ? "" : ",").append(channel).append('=')
                    .append(CHANNELS[channel][0]).append(':').append(CHANNELS[channel][1]);
        }
        String text = "HWGATEK_SIM_TIME=virtual\nHWGATEK_SIM_LOG=" + SIM.log + "\n"
                + "HWGATEK_SIM_Q7460=" + (present ? "0x300" : "none") + "\n"
                + "HWGATEK_SIM_Q7460_DATA=" + data + "\n"
                + "HWGATEK_SIM_Q7460_CONVERSION=" + conversion + "\n";
        Files.write(SIM.file, text.getBytes(StandardCharsets.US_ASCII));
    }

    /** One side's conversation: what it gave and the transfers it made, pauses left out. */
    private static final class Side {
        final String result;
        final List<String> transfers;

        Side(String result, List<String> transfers) {
            this.result = result;
            this.transfers = transfers;
        }

        @Override
        public String toString() {
            return result + " after " + transfers.size() + " transfers";
        }
    }

    /** The library's conversation on a board fresh from the scenario. */
    private static Side library(int channel) throws Exception {
        Files.deleteIfExists(SIM.log);
        assertEquals(0, hwGateK.ioOpen(), "ioOpen");
        int millivolts;
        try {
            millivolts = hwGateK.ioReadQ7460(0x300, channel);
        } finally {
            hwGateK.ioClose();
        }
        return new Side(String.valueOf(millivolts), transfers());
    }

    /** The tool's repeat on a board fresh from the scenario, under the monitor as in ToolBoard.read. */
    private static Side repeat(int channel) throws Exception {
        Files.deleteIfExists(SIM.log);
        ByteArrayOutputStream said = new ByteArrayOutputStream();
        ToolPortAccess access = ToolPortAccess.open(new PrintStream(said, true, "UTF-8"));
        assertNotNull(access, () -> "port access: " + said);
        ToolBoard.Reading reading;
        try {
            synchronized (hwGateK.class) {
                reading = ToolBoard.repeat(0x300, channel, access);
            }
        } finally {
            access.close();
        }
        String result = reading.outcome == ToolBoard.Outcome.READ ? String.valueOf(reading.millivolts)
                : reading.outcome + (reading.timedOut ? " (time-out)" : "") + ": " + reading.failure;
        return new Side(result, transfers());
    }

    /** The transfer at `i`, or "(none)" past the last. */
    private static String at(Side side, int i) {
        return i < side.transfers.size() ? side.transfers.get(i) : "(none)";
    }

    /** Up to four transfers before `i`, for a failure message. */
    private static List<String> before(Side side, int i) {
        return side.transfers.subList(Math.max(0, Math.min(i, side.transfers.size()) - 4),
                Math.min(i, side.transfers.size()));
    }

    /** The transfers of the log, between open and close, without the settle pauses. */
    private static List<String> transfers() throws Exception {
        List<String> lines = Files.readAllLines(SIM.log);
        assertEquals("open", lines.get(0).split(" ")[0], () -> "the log begins with the open: " + lines);
        assertEquals("close", lines.get(lines.size() - 1), () -> "the log ends with the close: " + lines);
        return lines.subList(1, lines.size() - 1).stream().filter(line -> !line.startsWith("pause "))
                .collect(Collectors.toList());
    }

    /**
     * A board that answers within the library's limit: every channel, the
     * same transfers on both sides, one by one, and the same millivolts, the
     * channel's own.
     */
    @ParameterizedTest(name = "conversion {0}: the same transfers and millivolts on every channel")
    @CsvSource({"reads:0", "reads:1", "reads:3", "reads:200"})
    void theRepeatHoldsTheLibrarysConversation(String conversion) throws Exception {
        board(conversion, true);
        for (int channel = 0; channel < CHANNELS.length; channel++) {
            Side library = library(channel);
            Side repeat = repeat(channel);
            String where = "channel " + channel + ", conversion " + conversion;
            int count = Math.max(library.transfers.size(), repeat.transfers.size());
            for (int i = 0; i < count; i++) {
                final int at = i;
                assertEquals(at(library, i), at(repeat, i), () -> where + ": transfer " + (at + 1) + " differs (the library: "
                        + library + "; the repeat: " + repeat + "); before it: " + before(library, at));
            }
            assertEquals(String.valueOf(CHANNELS[channel][2]), library.result, () -> where + ": the library");
            assertEquals(library.result, repeat.result, () -> where + ": the repeat");
        }
    }

    /**
     * A board that stays busy, or nothing at the address (whose status
     * register floats at 0xFF, busy too): both sides report a time-out, the
     * repeat telling a missing board apart. Their limits differ by design,
     * so the busy status reads are not counted against each other: the
     * library waits a quarter second by its own clock (simulated here, each
     * read's settle pause advancing it), the repeat a quarter second of wall
     * time or 2,500 status reads, whichever comes first (here the reads alone,
     * see statusReadsAlone). Up to the first
     * status read the transfers are the same; after it both read the status
     * alone, and neither selects a data byte.
     */
    @ParameterizedTest(name = "{0}: both time out (their limits differ by design)")
    @CsvSource({
        "a board stuck busy,         stuck,   true,  FAILED (time-out): " + ToolDiagnosis.TIME_OUT,
        "no board at the address,    reads:1, false, NO_BOARD: no board answers at 0x0300 (its status register reads 0xFF)",
    })
    void bothTimeOut(String what, String conversion, boolean present, String repeatSays) throws Exception {
        board(conversion, present);
        for (int channel : new int[] {0, 5, 15}) {
            Side library = library(channel);
            Side repeat = repeat(channel);
            String where = what + ", channel " + channel;
            assertEquals(String.valueOf(hwGateKResult.NO_READING), library.result, () -> where + ": the library");
            assertEquals(repeatSays, repeat.result, () -> where + ": the repeat");
            List<String> pulse = library.transfers.subList(0, 8);
            assertEquals(pulse, repeat.transfers.subList(0, 8), () -> where + ": the start, then the first status read");
            for (Side side : new Side[] {library, repeat}) {
                List<String> wait = side.transfers.subList(6, side.transfers.size());
                assertTrue(wait.size() >= 2 * 2000, () -> where + ": a quarter second of status reads: " + side);
                for (int i = 0; i < wait.size(); i += 2) {
                    assertEquals("seek 0x0300", wait.get(i), where);
                    assertEquals("read 0x0300 = " + (present ? "0x40" : "0xFF"), wait.get(i + 1), where);
                }
            }
        }
    }
}
