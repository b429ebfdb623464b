// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * hwgatek serve under the simulator, as Prometheus meets it: each answer
 * parsed as the text format, never compared as text. The board's values,
 * the channels that fail and the counters that say why, the paths and
 * methods, scrapes at once, a client that stops half-way, and another
 * program logging on the same board.
 */
class ServeTest {

    /** The simulated board's default inputs, channel by channel. */
    static final int[] BOARD = {0, 1250, 2500, 3750, 4998, -1250, -2500, -3750, -4998, 100, -100, 1, -1, 312,
        -312, 2048};
    private static final String[] CAUSES = {"timeout", "no_board", "transfer", "lock", "deadline", "port_access"};

    @TempDir
    Path dir;

    private final List<Process> started = new ArrayList<>();

    @AfterEach
    void stopWhatIsLeft() throws InterruptedException {
        for (Process process : started) {
            process.destroyForcibly().waitFor();
        }
    }

    private Path lockFile() {
        return dir.resolve("hwgatek.lock");
    }

    private ChildJvm jvm() {
        return new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache"))
                .env(hwGateKLock.FILE_VARIABLE, lockFile().toString());
    }

    /** One sample of the text format: its name, labels and value. */
    static final class Sample {
        final String name;
        final Map<String, String> labels;
        final double value;

        Sample(String name, Map<String, String> labels, double value) {
            this.name = name;
            this.labels = labels;
            this.value = value;
        }

        @Override
        public String toString() {
            return name + labels + " " + value;
        }
    }

    private static final Pattern SAMPLE = Pattern.compile("([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\\{(.*)\\})? (\\S+)");
    private static final Pattern LABEL = Pattern.compile("([a-zA-Z_][a-zA-Z0-9_]*)=\"((?:[^\"\\\\]|\\\\.)*)\",?");

    /** The samples of an answer in the text exposition format; a line it does not allow fails. */
    static List<Sample> parse(String text) {
        List<Sample> samples = new ArrayList<>();
        assertTrue(text.endsWith("\n"), "the answer ends with a newline");
        for (String line : text.split("\n")) {
            if (line.startsWith("# HELP ") || line.startsWith("# TYPE ")) {
                continue;
            }
            Matcher sample = SAMPLE.matcher(line);
            assertTrue(sample.matches(), () -> "not a sample line: " + line);
            Map<String, String> labels = new TreeMap<>();
            if (sample.group(2) != null) {
                Matcher label = LABEL.matcher(sample.group(2));
                int at = 0;
                while (label.find() && label.start() == at) {
                    labels.put(label.group(1), label.group(2).replace("\\n", "\n").replace("\\\"", "\"")
                            .replace("\\\\", "\\"));
                    at = label.end();
                }
                int end = at;
                assertEquals(sample.group(2).length(), end, () -> "labels not understood: " + line);
            }
            samples.add(new Sample(sample.group(1), labels, Double.parseDouble(sample.group(3))));
        }
        return samples;
    }

    /** An answer of /metrics, parsed. */
    static final class Metrics {
        final List<Sample> samples;
        final String text;

        Metrics(String text) {
            this.text = text;
            this.samples = parse(text);
        }

        /** The value of the one sample with this name and these labels (name, value, ...); null when none. */
        Double value(String name, String... labels) {
            Map<String, String> wanted = new TreeMap<>();
            for (int i = 0; i < labels.length; i += 2) {
                wanted.put(labels[i], labels[i + 1]);
            }
            Double found = null;
            for (Sample sample : samples) {
                if (sample.name.equals(name) && sample.labels.equals(wanted)) {
                    assertNull(found, () -> "two samples " + name + wanted + "\n" + text);
                    found = sample.value;
                }
            }
            return found;
        }

        Double millivolts(String base, int channel) {
            return value("hwgatek_q7460_millivolts", "base", base, "channel", String.valueOf(channel));
        }

        double taken(String base, int channel) {
            return value("hwgatek_q7460_readings_taken_total", "base", base, "channel", String.valueOf(channel));
        }

        double failed(String base, int channel, String cause) {
            return value("hwgatek_q7460_readings_failed_total", "base", base, "channel", String.valueOf(channel),
                    "cause", cause);
        }

        /** The port access gauge's one sample. */
        Sample portAccess() {
            List<Sample> gauge = new ArrayList<>();
            for (Sample sample : samples) {
                if (sample.name.equals("hwgatek_port_access_open")) {
                    gauge.add(sample);
                }
            }
            assertEquals(1, gauge.size(), text);
            return gauge.get(0);
        }

        @Override
        public String toString() {
            return text;
        }
    }

    @Test
    void aScrapeHasOneSamplePerChannelWithTheBoardsValuesAndCtrlCClosesPortAccess() throws Exception {
        Path log = dir.resolve("transfers.log");
        try (ServeProcess server = new ServeProcess(dir, jvm().sim("LOG", log.toString()), "0x300")) {
            for (int scrape = 1; scrape <= 2; scrape++) {
                Metrics metrics = server.scrape();
                for (int channel = 0; channel < 16; channel++) {
                    assertEquals(Double.valueOf(BOARD[channel]), metrics.millivolts("0x300", channel), metrics::toString);
                    assertEquals(scrape, metrics.taken("0x300", channel), metrics::toString);
                    for (String cause : CAUSES) {
                        assertEquals(0, metrics.failed("0x300", channel, cause), metrics::toString);
                    }
                }
                assertEquals(16, metrics.samples.stream().filter(s -> s.name.equals("hwgatek_q7460_millivolts")).count());
                assertEquals(1, metrics.portAccess().value);
                assertEquals(new TreeMap<>(), metrics.portAccess().labels);
            }
            assertEquals(130, server.stop("INT"), server::errText);
            assertTrue(server.errText().endsWith(ToolPortAccess.STOPPING + "\n"), server::errText);
        }
        List<String> transfers = Files.readAllLines(log);
        assertEquals(1, transfers.stream().filter(line -> line.startsWith("open ")).count());
        assertEquals("close", transfers.get(transfers.size() - 1));
    }

    /**
     * Two scrapes; the second's channels as the row says: a value, or the
     * cause of its failure. Between the two, exactly that channel's counter
     * of that cause rose by one, or its counter of readings taken, and no
     * other: no value stands in for one that failed.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // Reads 13-16 are channel 2's in the second scrape; 18 is channel 3's second status read, 19 the repeat's.
        "a failed transfer      | FAULTS=read-error@18;read-error@19 |               | 2=2500,3=transfer,4=4998",
        "a board that stays busy | Q7460_CONVERSION=stuck            |               | 2=timeout,3=timeout,4=timeout",
        // In real time a time-out takes half a second: the deadline comes before channel 3.
        "past the deadline      | Q7460_CONVERSION=stuck,TIME=real   | --deadline=100 | 2=timeout,3=deadline,4=deadline",
        "no board               | Q7460=none                         |               | 2=no_board,3=no_board,4=no_board",
        "port access refused    | PRIVILEGED=0                       |               | 2=port_access,3=port_access,4=port_access"})
    void aChannelThatFailsHasNoSampleAndItsCauseIsCounted(String title, String settings, String options,
            String expected) throws Exception {
        // A refusal under a kernel in lockdown: the one reason the simulator's
        // refusal gives whatever the host's own lockdown state and capabilities.
        ChildJvm jvm = jvm().option("-Dhwgatek.lockdown.file="
                + Files.writeString(dir.resolve("lockdown"), "none [integrity] confidentiality\n"));
        for (String setting : settings.split(",")) {
            String[] pair = setting.split("=", 2);
            jvm.sim(pair[0], pair[1].replace(';', ','));
        }
        List<String> args = new ArrayList<>();
        if (options != null) {
            args.add(options);
        }
        args.addAll(Arrays.asList("0x300", "2-4"));
        try (ServeProcess server = new ServeProcess(dir, jvm, args.toArray(new String[0]))) {
            Metrics first = server.scrape();
            Metrics second = server.scrape();
            for (String item : expected.split(",")) {
                int channel = Integer.parseInt(item.substring(0, 1));
                String outcome = item.substring(2);
                String both = "first\n" + first + "second\n" + second;
                boolean read = outcome.matches("-?\\d+");
                assertEquals(read ? Double.valueOf(outcome) : null, second.millivolts("0x300", channel), both);
                assertEquals(read ? 1 : 0, second.taken("0x300", channel) - first.taken("0x300", channel), both);
                for (String cause : CAUSES) {
                    assertEquals(cause.equals(outcome) ? 1 : 0,
                            second.failed("0x300", channel, cause) - first.failed("0x300", channel, cause),
                            () -> "channel " + channel + " " + cause + "\n" + both);
                }
            }
            Sample access = second.portAccess();
            if (title.equals("port access refused")) {
                assertEquals(0, access.value);
                String reason = access.labels.get("reason");
                assertEquals(hwGateKLockdown.reason("integrity", "/dev/port"), reason);
                // Said once on stderr, not at each scrape.
                assertEquals(1, server.errText().split(Pattern.quote(reason), -1).length - 1, server::errText);
            } else {
                assertEquals(1, access.value, second::toString);
            }
        }
    }

    /** Port access that will not open at start is tried again at each scrape, and then serves readings. */
    @Test
    void portAccessRefusedAtStartIsTriedAgainAtEachScrape() throws Exception {
        Path scenario = dir.resolve("scenario");
        Files.write(scenario, Arrays.asList("HWGATEK_SIM_TIME=virtual", "HWGATEK_SIM_PRIVILEGED=0"));
        try (ServeProcess server = new ServeProcess(dir, jvm().sim("SCENARIO", scenario.toString()), "0x300", "5")) {
            Metrics refused = server.scrape();
            assertEquals(0, refused.portAccess().value, refused::toString);
            assertNull(refused.millivolts("0x300", 5), refused::toString);
            assertEquals(1, refused.failed("0x300", 5, "port_access"), refused::toString);

            Files.write(scenario, Arrays.asList("HWGATEK_SIM_TIME=virtual"));
            Metrics open = server.scrape();
            assertEquals(1, open.portAccess().value, open::toString);
            assertEquals(Double.valueOf(BOARD[5]), open.millivolts("0x300", 5), open::toString);
            assertEquals(1, open.taken("0x300", 5), open::toString);
            assertTrue(server.errText().contains("hwgatek: serve: port access is open now"), server::errText);
            assertEquals(143, server.stop("TERM"), server::errText);
        }
    }

    /** Another JVM holds the lock past the deadline: every channel fails for the lock; once it lets go, all read. */
    @Test
    void theLockHeldElsewherePastTheDeadlineFailsTheScrapeForTheLock() throws Exception {
        ChildJvm other = jvm();
        Process holder = other.start(other.classCommand(ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar"),
                "Tavex.srv.LockUser", "serve"), dir.resolve("other.out"), dir.resolve("other.err"));
        started.add(holder);
        OutputStream toHolder = holder.getOutputStream();
        toHolder.write("hold\n".getBytes(StandardCharsets.US_ASCII));
        toHolder.flush();
        ChildJvm.await(() -> ChildJvm.read(dir.resolve("other.err")).contains("locked"),
                () -> "the other JVM never held the lock");
        // A wait that went on past the deadline would be said after a second, and given up after four.
        ChildJvm tool = jvm().option("-D" + ToolLock.NOTICE_PROPERTY + "=1000", "-D" + ToolLock.BOUND_PROPERTY + "=4000");
        try (ServeProcess server = new ServeProcess(dir, tool, "--deadline", "300", "0x300", "0-3")) {
            Metrics held = server.scrape();
            for (int channel = 0; channel <= 3; channel++) {
                assertNull(held.millivolts("0x300", channel), held::toString);
                assertEquals(1, held.failed("0x300", channel, "lock"), held::toString);
            }
            assertFalse(server.errText().contains("waiting for another program"), server::errText);
            toHolder.write("release\n".getBytes(StandardCharsets.US_ASCII));
            toHolder.flush();
            ChildJvm.await(() -> ChildJvm.read(dir.resolve("other.err")).contains("released"),
                    () -> "the other JVM never let go");
            Metrics free = server.scrape();
            for (int channel = 0; channel <= 3; channel++) {
                assertEquals(Double.valueOf(BOARD[channel]), free.millivolts("0x300", channel), free::toString);
            }
        }
    }

    @Test
    void onlyGetAndHeadOfMetricsAndTheIndex() throws Exception {
        String[][] table = {
            // method, path, status, content type ("" for none to check)
            {"GET", "/metrics", "200", "text/plain; version=0.0.4; charset=utf-8"},
            {"HEAD", "/metrics", "200", "text/plain; version=0.0.4; charset=utf-8"},
            {"GET", "/metrics?x=1", "200", "text/plain; version=0.0.4; charset=utf-8"},
            {"GET", "/", "200", "text/html; charset=utf-8"},
            {"HEAD", "/", "200", "text/html; charset=utf-8"},
            {"POST", "/metrics", "405", ""},
            {"PUT", "/metrics", "405", ""},
            {"DELETE", "/", "405", ""},
            {"OPTIONS", "/metrics", "405", ""},
            {"PATCH", "/metrics", "405", ""},
            {"GET", "/metrics/", "404", ""},
            {"GET", "/index.html", "404", ""},
            {"GET", "/metricsx", "404", ""},
            {"POST", "/other", "404", ""},
        };
        Path log = dir.resolve("transfers.log");
        try (ServeProcess server = new ServeProcess(dir, jvm().sim("LOG", log.toString()), "0x300", "0")) {
            List<String> wrong = new ArrayList<>();
            for (String[] row : table) {
                ServeProcess.Response response = server.send(row[0], row[1]);
                String type = response.header("Content-Type");
                if (response.status != Integer.parseInt(row[2]) || !type.startsWith(row[3])) {
                    wrong.add(String.join(" ", row) + ": got " + response.status + " " + type);
                }
                if (row[2].equals("405") && !response.header("Allow").equals("GET, HEAD")) {
                    wrong.add(String.join(" ", row) + ": no Allow: GET, HEAD");
                }
                if (row[0].equals("HEAD") && !response.body.isEmpty()) {
                    wrong.add(String.join(" ", row) + ": a body");
                }
            }
            assertEquals(new ArrayList<String>(), wrong);
            assertTrue(server.send("GET", "/").body.contains("href=\"/metrics\""));
            // Read-only: the two GETs of /metrics read channel 0 twice; nothing else wrote a port.
            List<String> writes = new ArrayList<>();
            for (String line : Files.readAllLines(log)) {
                if (line.startsWith("write ") && !line.startsWith("write 0x0301 ")) {
                    writes.add(line);
                }
            }
            assertEquals(new ArrayList<String>(), writes);
            assertEquals(2, Files.readAllLines(log).stream().filter(l -> l.equals("write 0x0301 0x40")).count(),
                    "start pulses of channel 0");
        }
    }

    /** Scrapes at once, from as many clients as the pool has threads and more: each answer whole and right. */
    @Test
    void concurrentScrapesAreEachRight() throws Exception {
        int clients = 8;
        int rounds = 5;
        try (ServeProcess server = new ServeProcess(dir, jvm(), "0x300")) {
            ExecutorService pool = Executors.newFixedThreadPool(clients);
            try {
                List<Future<List<String>>> results = new ArrayList<>();
                for (int client = 0; client < clients; client++) {
                    results.add(pool.submit((Callable<List<String>>) () -> {
                        List<String> wrong = new ArrayList<>();
                        for (int round = 0; round < rounds; round++) {
                            Metrics metrics = server.scrape();
                            for (int channel = 0; channel < 16; channel++) {
                                Double value = metrics.millivolts("0x300", channel);
                                if (value == null || value != BOARD[channel]) {
                                    wrong.add("channel " + channel + ": " + value);
                                }
                            }
                        }
                        return wrong;
                    }));
                }
                for (Future<List<String>> result : results) {
                    assertEquals(new ArrayList<String>(), result.get(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS));
                }
            } finally {
                pool.shutdownNow();
            }
            Metrics after = server.scrape();
            for (int channel = 0; channel < 16; channel++) {
                assertEquals(clients * rounds + 1, after.taken("0x300", channel), after::toString);
            }
        }
    }

    /**
     * A client that sends half a request and stops holds no other scrape:
     * a whole scrape is answered while the half request is still open, and
     * the half request is dropped later, by the server's request time limit.
     */
    @Test
    void aHalfSentRequestDelaysNoOtherScrapeAndIsDropped() throws Exception {
        try (ServeProcess server = new ServeProcess(dir, jvm(), "0x300", "1")) {
            // Both sides warmed up first: the scrape under test is then far inside the server's
            // 5 s for a request, also in the emulated PC.
            server.scrape();
            try (Socket half = new Socket("127.0.0.1", server.port)) {
                half.getOutputStream().write("GET /metrics HTTP/1.1\r\nHost: x\r\n".getBytes(StandardCharsets.US_ASCII));
                half.getOutputStream().flush();
                // Only the half-sent request, no answer: so the server has it.
                half.setSoTimeout(200);
                assertThrows(SocketTimeoutException.class, () -> half.getInputStream().read());

                Metrics metrics = server.scrape();
                assertEquals(Double.valueOf(BOARD[1]), metrics.millivolts("0x300", 1), metrics::toString);
                // The half request has had no answer and is still open: it did not go first.
                assertThrows(SocketTimeoutException.class, () -> half.getInputStream().read());

                half.setSoTimeout((int) TimeUnit.SECONDS.toMillis(ChildJvm.HANG_SECONDS));
                InputStream in = half.getInputStream();
                int first;
                try {
                    first = in.read();
                } catch (IOException reset) {
                    first = -1;
                }
                assertEquals(-1, first, "the half request is dropped, not answered");
            }
        }
    }

    /**
     * A request larger than the server takes (too many headers, too many
     * bytes of them, a body) is dropped or refused, never answered with readings.
     */
    @Test
    void tooLargeARequestIsNotServed() throws Exception {
        try (ServeProcess server = new ServeProcess(dir, jvm(), "0x300", "1")) {
            List<String> requests = new ArrayList<>();
            StringBuilder headers = new StringBuilder();
            for (int i = 0; i < 100; i++) {  // above the tool's 64, under the JDK's own 200
                headers.append("X-Header-").append(i).append(": x\r\n");
            }
            requests.add("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n");
            requests.add("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " + "a".repeat(40000)
                    + "\r\n\r\n");
            requests.add("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello");
            for (String request : requests) {
                try (Socket socket = new Socket("127.0.0.1", server.port)) {
                    socket.setSoTimeout((int) TimeUnit.SECONDS.toMillis(ChildJvm.HANG_SECONDS));
                    socket.getOutputStream().write(request.getBytes(StandardCharsets.US_ASCII));
                    socket.getOutputStream().flush();
                    String answer;
                    try {
                        answer = new String(socket.getInputStream().readAllBytes(), StandardCharsets.US_ASCII);
                    } catch (IOException reset) {
                        answer = "";
                    }
                    String said = answer;
                    assertFalse(answer.startsWith("HTTP/1.1 200"), () -> request.length() + " bytes:\n" + said);
                    assertFalse(answer.contains("hwgatek_q7460_millivolts{"), said);
                }
            }
            // And the server goes on.
            assertEquals(Double.valueOf(BOARD[1]), server.scrape().millivolts("0x300", 1));
        }
    }

    /**
     * A log of another process on the board shared through the simulator,
     * and scrapes of it meanwhile: every scraped value and every logged
     * value right, for each conversation is whole under the lock.
     */
    @Test
    void scrapesDuringAnotherProcesssLogOnTheSameBoardAreRight() throws Exception {
        ChildJvm board = jvm().sim("TIME", "real").sim("Q7460", "0x280").sim("Q7460_MV", "3=-941,15=-4705")
                .sim("Q7460_CONVERSION", "reads:0").sim("SHARED", dir.resolve("board").toString());
        Path csv = dir.resolve("log.csv");
        Process log = board.start(board.jarCommand("q7460", "--interval", "1", "-o", csv.toString(), "0x280", "15"),
                dir.resolve("log.out"), dir.resolve("log.err"));
        started.add(log);
        try (ServeProcess server = new ServeProcess(dir, board, "0x280", "3,15")) {
            ChildJvm.await(() -> Files.exists(csv) && Files.readAllLines(csv).size() > 3, () -> "the log writes no rows");
            int rowsBefore = Files.readAllLines(csv).size();
            for (int scrape = 0; scrape < 100; scrape++) {
                Metrics metrics = server.scrape();
                assertEquals(Double.valueOf(-941), metrics.millivolts("0x280", 3), metrics::toString);
                assertEquals(Double.valueOf(-4705), metrics.millivolts("0x280", 15), metrics::toString);
            }
            int rowsAfter = Files.readAllLines(csv).size();
            assertTrue(rowsAfter > rowsBefore, "the log went on during the scrapes");
        }
        new ProcessBuilder("kill", "-TERM", String.valueOf(log.pid())).start().waitFor();
        assertTrue(log.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS));
        List<String> rows = Files.readAllLines(csv);
        for (String row : rows.subList(1, rows.size())) {
            assertTrue(row.endsWith("Z,-4705"), row);
        }
    }
}
