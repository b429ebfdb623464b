package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A running hwgatek serve in a child JVM, listening on a loopback port of
 * its own choosing, which it says on stderr; its files in the test's folder.
 */
final class ServeProcess implements AutoCloseable {
    final Process process;
    final Path err;
    final Path out;
    final int port;
    final HttpClient client = HttpClient.newBuilder().version(HttpClient.Version.HTTP_1_1)
            .connectTimeout(Duration.ofSeconds(ChildJvm.HANG_SECONDS))
            .build();

    ServeProcess(Path dir, ChildJvm jvm, String... args) throws Exception {
        List<String> words = new ArrayList<>(Arrays.asList("serve", "--listen", "127.0.0.1:0"));
        words.addAll(Arrays.asList(args));
        err = Files.createTempFile(dir, "serve", ".err");
        out = Files.createTempFile(dir, "serve", ".out");
        process = jvm.start(jvm.jarCommand(words.toArray(new String[0])), out, err);
        Pattern listening = Pattern.compile("hwgatek: serve: metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics");
        int[] found = new int[1];
        ChildJvm.await(() -> {
            assertTrue(process.isAlive(), () -> "serve ended: " + errText());
            Matcher matcher = listening.matcher(ChildJvm.read(err));
            if (matcher.find()) {
                found[0] = Integer.parseInt(matcher.group(1));
                return true;
            }
            return false;
        }, () -> "serve never said its port\n" + errText());
        port = found[0];
        assertTrue(port > 0, errText());
    }

    String errText() {
        try {
            return ChildJvm.read(err);
        } catch (IOException e) {
            return e.toString();
        }
    }

    HttpResponse<String> send(String method, String path) throws Exception {
        HttpRequest request = HttpRequest.newBuilder(URI.create("http://127.0.0.1:" + port + path))
                .method(method, HttpRequest.BodyPublishers.noBody())
                .timeout(Duration.ofSeconds(ChildJvm.HANG_SECONDS)).build();
        return client.send(request, HttpResponse.BodyHandlers.ofString(StandardCharsets.UTF_8));
    }

    ServeTest.Metrics scrape() throws Exception {
        HttpResponse<String> response = send("GET", "/metrics");
        assertEquals(200, response.statusCode(), response::body);
        assertEquals("text/plain; version=0.0.4; charset=utf-8",
                response.headers().firstValue("Content-Type").orElse(""));
        return new ServeTest.Metrics(response.body());
    }

    /** Sends the signal; the exit status. */
    int stop(String signal) throws Exception {
        new ProcessBuilder("kill", "-" + signal, String.valueOf(process.pid())).start().waitFor();
        assertTrue(process.waitFor(ChildJvm.HANG_SECONDS, TimeUnit.SECONDS), "stopped by SIG" + signal);
        return process.exitValue();
    }

    @Override
    public void close() {
        process.destroyForcibly();
    }
}
