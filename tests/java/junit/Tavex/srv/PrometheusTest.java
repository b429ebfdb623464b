// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.io.InputStream;
import java.net.HttpURLConnection;
import java.net.URL;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * hwgatek serve scraped by a real Prometheus (Debian's package prometheus,
 * which scripts/install-deps.sh installs): a Prometheus of the test's own on
 * a free loopback port, with a storage folder of its own and a scrape
 * configuration pointing at the tool under the simulator. Once Prometheus
 * reports the target up, its query API gives the board's values. Without
 * the program the test says SKIPPED and why (CTest then reports it skipped).
 */
class PrometheusTest {

    @TempDir
    Path dir;

    private static Path prometheus() {
        for (String folder : System.getenv().getOrDefault("PATH", "/usr/bin").split(File.pathSeparator)) {
            Path program = Paths.get(folder, "prometheus");
            if (Files.isExecutable(program)) {
                return program;
            }
        }
        return null;
    }

    private static int freeLoopbackPort() throws Exception {
        try (ServerSocket socket = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            return socket.getLocalPort();
        }
    }

    /** The body of a GET, or null while Prometheus does not answer yet. */
    private static String get(int port, String pathAndQuery) {
        try {
            HttpURLConnection connection = (HttpURLConnection) new URL("http://127.0.0.1:" + port + pathAndQuery)
                    .openConnection();
            connection.setConnectTimeout(30000);
            connection.setReadTimeout(30000);
            try (InputStream in = connection.getInputStream()) {
                return connection.getResponseCode() == 200 ? new String(in.readAllBytes(), StandardCharsets.UTF_8)
                                                           : null;
            } finally {
                connection.disconnect();
            }
        } catch (Exception notYet) {
            return null;
        }
    }

    private static final Pattern SERIES = Pattern.compile("\\{\"metric\":\\{([^}]*)\\},\"value\":\\[[^,]+,\"([^\"]*)\"\\]\\}");
    private static final Pattern CHANNEL = Pattern.compile("\"channel\":\"(\\d+)\"");

    @Test
    void aRealPrometheusScrapesTheBoardsValues() throws Exception {
        Path program = prometheus();
        if (program == null) {
            System.out.println("SKIPPED java.PrometheusTest: no prometheus program on PATH (Debian's package"
                    + " prometheus, which scripts/install-deps.sh installs)");
        }
        assumeTrue(program != null, "no prometheus program");

        ChildJvm jvm = new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache"))
                .env(hwGateKLock.FILE_VARIABLE, dir.resolve("hwgatek.lock").toString());
        try (ServeProcess server = new ServeProcess(dir, jvm, "--deadline", "3000", "0x300")) {
            int port = freeLoopbackPort();
            Path config = dir.resolve("prometheus.yml");
            Files.write(config, Arrays.asList(
                    "global:",
                    "  scrape_interval: 5s",
                    "  scrape_timeout: 5s",
                    "scrape_configs:",
                    "  - job_name: hwgatek",
                    "    static_configs:",
                    "      - targets: ['127.0.0.1:" + server.port + "']"));
            Process prometheus = new ProcessBuilder(program.toString(), "--config.file=" + config,
                    "--storage.tsdb.path=" + dir.resolve("data"), "--web.listen-address=127.0.0.1:" + port,
                    "--log.level=warn")
                    .redirectErrorStream(true).redirectOutput(dir.resolve("prometheus.log").toFile()).start();
            try {
                ChildJvm.await(() -> {
                    assertTrue(prometheus.isAlive(), () -> "prometheus ended:\n" + log());
                    String targets = get(port, "/api/v1/targets");
                    return targets != null && targets.contains("\"health\":\"up\"");
                }, () -> "Prometheus never reported the target up: " + get(port, "/api/v1/targets") + "\n" + log());

                String query = "/api/v1/query?query=" + URLEncoder.encode("hwgatek_q7460_millivolts", "UTF-8");
                Map<Integer, Double> values = new TreeMap<>();
                String[] answer = new String[1];
                ChildJvm.await(() -> {
                    answer[0] = get(port, query);
                    values.clear();
                    if (answer[0] != null) {
                        Matcher series = SERIES.matcher(answer[0]);
                        while (series.find()) {
                            Matcher channel = CHANNEL.matcher(series.group(1));
                            assertTrue(series.group(1).contains("\"base\":\"0x300\"") && channel.find(), answer[0]);
                            values.put(Integer.parseInt(channel.group(1)), Double.parseDouble(series.group(2)));
                        }
                    }
                    return values.size() == 16;
                }, () -> "the query never gave 16 channels: " + answer[0]);
                System.out.println("prometheus query answer: " + answer[0]);
                for (int channel = 0; channel < 16; channel++) {
                    assertEquals(Double.valueOf(ServeTest.BOARD[channel]), values.get(channel), answer[0]);
                }
            } finally {
                prometheus.destroy();
                if (!prometheus.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS)) {
                    prometheus.destroyForcibly().waitFor();
                }
            }
        }
    }

    private String log() {
        try {
            return ChildJvm.read(dir.resolve("prometheus.log"));
        } catch (Exception e) {
            return e.toString();
        }
    }
}
