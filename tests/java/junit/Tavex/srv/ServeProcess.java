// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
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

    /** An answer: status, headers (names in lower case), body. */
    static final class Response {
        final int status;
        final Map<String, String> headers;
        final String body;

        Response(int status, Map<String, String> headers, String body) {
            this.status = status;
            this.headers = headers;
            this.body = body;
        }

        String header(String name) {
            return headers.getOrDefault(name.toLowerCase(Locale.ROOT), "");
        }
    }

    /**
     * One request on a connection of its own, which the server closes after
     * the answer (Connection: close). Plain sockets: the JDK's HTTP client
     * sets up cryptography even for http, which the emulated PC's 32-bit
     * JVM cannot, and HttpURLConnection refuses some methods.
     */
    Response send(String method, String path) throws Exception {
        try (Socket socket = new Socket("127.0.0.1", port)) {
            socket.setSoTimeout((int) TimeUnit.SECONDS.toMillis(ChildJvm.HANG_SECONDS));
            socket.getOutputStream().write((method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    + "Connection: close\r\n\r\n").getBytes(StandardCharsets.US_ASCII));
            socket.getOutputStream().flush();
            String answer = new String(socket.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            int end = answer.indexOf("\r\n\r\n");
            assertTrue(end > 0, () -> method + " " + path + ": no whole head in\n" + answer);
            String[] head = answer.substring(0, end).split("\r\n");
            Matcher status = Pattern.compile("HTTP/1\\.[01] (\\d{3})( .*)?").matcher(head[0]);
            assertTrue(status.matches(), () -> "status line " + head[0]);
            Map<String, String> headers = new TreeMap<>();
            for (int i = 1; i < head.length; i++) {
                int colon = head[i].indexOf(':');
                headers.put(head[i].substring(0, colon).trim().toLowerCase(Locale.ROOT), head[i].substring(colon + 1).trim());
            }
            String body = answer.substring(end + 4);
            if (headers.containsKey("content-length") && !method.equals("HEAD")) {
                assertEquals(Integer.parseInt(headers.get("content-length")),
                        body.getBytes(StandardCharsets.UTF_8).length, "the body's length");
            }
            return new Response(Integer.parseInt(status.group(1)), headers, body);
        }
    }

    ServeTest.Metrics scrape() throws Exception {
        Response response = send("GET", "/metrics");
        assertEquals(200, response.status, response.body);
        assertEquals("text/plain; version=0.0.4; charset=utf-8", response.header("Content-Type"));
        return new ServeTest.Metrics(response.body);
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
