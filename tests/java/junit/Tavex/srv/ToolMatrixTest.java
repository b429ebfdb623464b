// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Named;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The tool run in this JVM, one simulator scenario per run: the shim reads
 * the scenario file (HWGATEK_SIM_SCENARIO, set for this class alone) each
 * time the tool opens port access. So hundreds of cases cost no JVM start
 * each, and every case is still a row of its own that names its fault.
 * The library's message lines go to this JVM's standard output.
 */
class ToolMatrixTest {

    /** The simulated board's inputs (its default spread), by channel. */
    private static final int[] TRUE_MV =
            {0, 1250, 2500, 3750, 4998, -1250, -2500, -3750, -4998, 100, -100, 1, -1, 312, -312, 2048};

    @RegisterExtension
    static final SimScenario SIM = new SimScenario("hwgatek-matrix");

    /** What one run of the tool gave. */
    private static final class Run {
        int exit;
        String out;
        String err;
        List<String> transfers;

        @Override
        public String toString() {
            return "exit " + exit + "\n--- output\n" + out + "--- stderr\n" + err + "--- last transfers\n"
                    + transfers.subList(Math.max(0, transfers.size() - 12), transfers.size());
        }
    }

    /** Runs the tool here under these simulator settings (virtual time unless they say otherwise). */
    private static Run run(Map<String, String> settings, String... args) throws Exception {
        StringBuilder text = new StringBuilder("HWGATEK_SIM_TIME=virtual\nHWGATEK_SIM_LOG=" + SIM.log + "\n");
        settings.forEach((name, value) -> text.append("HWGATEK_SIM_").append(name).append('=').append(value)
                .append('\n'));
        Files.deleteIfExists(SIM.log);
        Files.write(SIM.file, text.toString().getBytes(StandardCharsets.US_ASCII));
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        Run run = new Run();
        try (PrintStream errors = new PrintStream(err, true, "UTF-8")) {
            run.exit = hwGateKTool.run(args, out, errors);
        }
        run.out = new String(out.toByteArray(), StandardCharsets.UTF_8);
        run.err = new String(err.toByteArray(), StandardCharsets.UTF_8);
        run.transfers = Files.exists(SIM.log) ? Files.readAllLines(SIM.log) : new ArrayList<>();
        return run;
    }

    private static Map<String, String> setting(String name, String value) {
        Map<String, String> settings = new HashMap<>();
        settings.put(name, value);
        return settings;
    }

    // ---- the fault matrix ----

    // Channel 12's true -1 sends every reading of it through the tool's
    // repeat; channel 8 is full scale (a count of -4095), so that the
    // repeat's scaling is seen at its end, where a wrong divisor shows.
    private static final String[] READING = {"q7460", "--csv", "0x300", "12,8"};
    private static final String[] LOG = {"q7460", "--interval", "1", "--count", "2", "0x300", "12,8"};
    private static final int[] CHANNELS = {12, 8};

    /** Each fault name with the number of operations of its kind in one channel's reading. */
    private static final Object[][] FAULTS = {
        {"seek-error", 9}, {"seek-negative", 9}, {"seek-elsewhere", 9},
        {"read-none", 4}, {"read-error", 4}, {"write-none", 5}, {"write-error", 5}};

    /**
     * Each fault once at every position of its kind; and from then on
     * ({@code +}, so that the tool's repeat fails too) from the first
     * operation of the first and of the second reading.
     */
    static Stream<Arguments> faults() {
        List<Arguments> cases = new ArrayList<>();
        for (String[] command : new String[][] {READING, LOG}) {
            int readings = command == READING ? CHANNELS.length : 2 * CHANNELS.length;
            String what = command == READING ? "two-channel reading" : "two-row log";
            for (String open : new String[] {"open-eperm", "open-enxio", "open-eacces"}) {
                cases.add(Arguments.of(Named.of(open + " | " + what, open), command));
            }
            for (Object[] fault : FAULTS) {
                int perReading = (Integer) fault[1];
                for (int at = 1; at <= perReading * readings; at++) {
                    String armed = fault[0] + "@" + at;
                    cases.add(Arguments.of(Named.of(armed + " | " + what, armed), command));
                }
                for (int at : new int[] {1, perReading + 1}) {
                    String armed = fault[0] + "@" + at + "+";
                    cases.add(Arguments.of(Named.of(armed + " | " + what, armed), command));
                }
            }
        }
        return cases.stream();
    }

    /**
     * Every cell is its channel's true value, or empty with one stderr line
     * for that channel; the status is 1 exactly when a cell is empty; only
     * the board's control register is written; port access ends closed.
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource("faults")
    void everyCellIsTheTrueValueOrEmptyWithALine(String fault, String[] command) throws Exception {
        Run run = run(setting("FAULTS", fault), command);
        if (fault.startsWith("open-")) {
            assertEquals(1, run.exit, run::toString);
            assertEquals("", run.out, run::toString);
            assertTrue(run.err.startsWith("hwgatek: cannot open port access"), run::toString);
            return;
        }
        List<String> rows = ChildJvm.Result.lines(run.out);
        boolean log = command == LOG;
        assertEquals(log ? "time,ch12_mV,ch8_mV" : "channel,mV", rows.remove(0), run::toString);
        List<Integer> emptyCells = new ArrayList<>();
        for (String row : rows) {
            String[] cells = row.split(",", -1);
            if (log) {
                assertEquals(CHANNELS.length + 1, cells.length, run::toString);
                for (int i = 0; i < CHANNELS.length; i++) {
                    check(CHANNELS[i], cells[i + 1], emptyCells, run);
                }
            } else {
                assertEquals(2, cells.length, run::toString);
                check(Integer.parseInt(cells[0]), cells[1], emptyCells, run);
            }
        }
        assertEquals(log ? 2 : CHANNELS.length, rows.size(), run::toString);
        if (!log) {
            assertEquals(Arrays.asList(12, 8), rowChannels(rows), run::toString);
        }
        List<Integer> reported = new ArrayList<>();
        for (String line : ChildJvm.Result.lines(run.err)) {
            assertTrue(line.matches("hwgatek: q7460 0x0300 channel (12|8): reading failed: .+"), run::toString);
            reported.add(Integer.parseInt(line.replaceAll(".* channel (\\d+):.*", "$1")));
        }
        assertEquals(emptyCells, reported, () -> "one stderr line per empty cell\n" + run);
        assertEquals(emptyCells.isEmpty() ? 0 : 1, run.exit, run::toString);
        for (String transfer : run.transfers) {
            assertTrue(!transfer.startsWith("write ") || transfer.startsWith("write 0x0301 "), run::toString);
        }
        assertEquals("close", run.transfers.get(run.transfers.size() - 1), run::toString);
    }

    private static void check(int channel, String cell, List<Integer> emptyCells, Run run) {
        if (cell.isEmpty()) {
            emptyCells.add(channel);
        } else {
            assertEquals(String.valueOf(TRUE_MV[channel]), cell, () -> "channel " + channel + "\n" + run);
        }
    }

    private static List<Integer> rowChannels(List<String> rows) {
        List<Integer> channels = new ArrayList<>();
        for (String row : rows) {
            channels.add(Integer.parseInt(row.substring(0, row.indexOf(','))));
        }
        return channels;
    }

    // ---- time-outs ----

    /**
     * A conversion longer than the quarter second is a time-out, named as
     * one, however little (250.2 ms: still busy once the quarter second's
     * 2500 status reads are done) or much longer; one a little shorter is a
     * reading.
     */
    @ParameterizedTest(name = "conversion {0}")
    @CsvSource(delimiter = '|', value = {
        "us:250200  | ",
        "us:250500  | ",
        "us:260000  | ",
        "us:400000  | ",
        "us:1000000 | ",
        "us:5000000 | ",
        "stuck      | ",
        "us:240000  | 312"})
    void aConversionPastTheQuarterSecondIsATimeOut(String conversion, String value) throws Exception {
        Run run = run(setting("Q7460_CONVERSION", conversion), "q7460", "--csv", "0x300", "13");
        if (value != null) {
            assertEquals(0, run.exit, run::toString);
            assertEquals("channel,mV\n13," + value + "\n", run.out);
            assertEquals("", run.err);
            return;
        }
        assertEquals(1, run.exit, run::toString);
        assertEquals("channel,mV\n13,\n", run.out);
        assertEquals("hwgatek: q7460 0x0300 channel 13: time-out: the board stayed busy for a quarter second\n",
                run.err);
        assertEquals("close", run.transfers.get(run.transfers.size() - 1));
    }

    // ---- the last port of each range ----

    /**
     * The highest port each command takes is taken, and the transfer reaches
     * it (the first value past it is refused: ToolTest's argument table).
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "inb 0xFFFF           | PORTS=0xFFFF=0x5A | 0x5A              | read 0xFFFF",
        "outb 0xFFFF 0        |                   |                   | write 0xFFFF 0x00",
        "q7460 --csv 0xFFFE 3 | Q7460=0xFFFE      | channel,mV;3,3750 | write 0xFFFF 0x43"})
    void theLastPortOfEachRangeIsTaken(String command, String setting, String output, String transfer)
            throws Exception {
        Map<String, String> settings = new HashMap<>();
        if (setting != null) {
            int equals = setting.indexOf('=');
            settings.put(setting.substring(0, equals), setting.substring(equals + 1));
        }
        Run run = run(settings, command.split(" "));
        assertEquals(0, run.exit, run::toString);
        assertEquals(output == null ? "" : output.replace(';', '\n') + "\n", run.out, run::toString);
        assertTrue(run.transfers.stream().anyMatch(line -> line.startsWith(transfer)), run::toString);
    }

    // ---- numbers in ASCII, whatever the locale ----

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"ar-EG", "fa-IR", "mr-IN", "ne-NP", "bn-BD"})
    void numbersAreAsciiInEveryLocale(String tag) throws Exception {
        Locale before = Locale.getDefault();
        Locale.setDefault(Locale.forLanguageTag(tag));
        try {
            Run table = run(new HashMap<>(), "q7460", "0x300", "8-13");
            assertEquals(0, table.exit, table::toString);
            assertEquals(String.join("\n", "channel     mV", "      8  -4998", "      9    100",
                    "     10   -100", "     11      1", "     12     -1", "     13    312") + "\n", table.out);

            Run log = run(new HashMap<>(), "q7460", "--interval", "1", "--count", "1", "0x300", "5");
            assertTrue(log.out.matches("time,ch5_mV\n\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,-1250\n"),
                    log::toString);

            Run in = run(setting("PORTS", "0x80=0x1F"), "inb", "0x80");
            assertEquals("0x1F\n", in.out);

            Run timeout = run(setting("Q7460_CONVERSION", "stuck"), "q7460", "0x300", "3");
            assertEquals("hwgatek: q7460 0x0300 channel 3: time-out: the board stayed busy for a quarter"
                    + " second\n", timeout.err);
        } finally {
            Locale.setDefault(before);
        }
    }

    // ---- numbers read as C's strtol reads them ----

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "+128  | 128",
        "+0x80 | 128",
        "+0200 | 128",
        "-0x1  | -1"})
    void aLeadingSignIsReadAsCReadsIt(String text, long value) throws Exception {
        assertEquals(value, ToolOperands.number(text, "BYTE", -128, 255, ""));
    }
}
