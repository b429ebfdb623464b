// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.Inet6Address;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * {@code hwgatek serve}: a board's channels over HTTP, for Prometheus to
 * scrape ({@link ToolScrape}). Read-only: no request writes a port. Only
 * GET and HEAD of {@code /metrics} and of {@code /} (a page linking to it);
 * another path is 404 whatever the method, another method on these paths
 * 405. HEAD answers with the headers alone and reads no channel.
 *
 * <p>The JDK's own server serves it, with its limits set here rather than
 * left to the JDK's defaults, which differ between Java 8, 17 and 25 (no
 * bound on the time to send a request in any of them): a request line and
 * headers not complete within {@link #REQUEST_SECONDS} are dropped, as are
 * more than {@link #HEADERS} headers or {@link #HEADER_BYTES} bytes of them
 * (the byte limit where the JDK has one), and a request with a body. A
 * system property given on the command line wins. Requests are handled by a
 * small pool of threads, not the server's one dispatcher thread, so that a
 * client that sends half a request and stops holds one pool thread until it
 * is dropped, and delays no other scrape.
 *
 * <p>It runs until the JVM is stopped: Ctrl-C or SIGTERM closes port
 * access (its shutdown hook) and the JVM ends with 130 or 143.
 */
final class ToolServe implements ToolCommands.Command {

    /** Where it listens unless told otherwise: this machine only. */
    static final String DEFAULT_LISTEN = "127.0.0.1:9746";
    /** Well under Prometheus's default scrape time-out of 10 s. */
    static final long DEFAULT_DEADLINE_MS = 5000;
    static final int THREADS = 4;
    static final int REQUEST_SECONDS = 5;
    static final int HEADERS = 64;
    static final int HEADER_BYTES = 16 * 1024;
    private static final int BACKLOG = 16;

    static final String METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8";

    private final InetSocketAddress listen;
    private final long deadlineMs;
    private final int base;
    private final int[] channels;

    ToolServe(int base, int[] channels, InetSocketAddress listen, long deadlineMs) {
        this.base = base;
        this.channels = channels.clone();
        this.listen = listen;
        this.deadlineMs = deadlineMs;
    }

    @Override
    public int run(ToolOutput out, PrintStream err) {
        limits(deadlineMs);
        // A lock that cannot be had at all stops serve too, before port access opens.
        if (!ToolLock.ready(err)) {
            return ToolStatus.FAILED;
        }
        final ToolScrape scrape = new ToolScrape(base, channels, deadlineMs, err);
        scrape.portAccess();
        HttpServer server;
        try {
            server = HttpServer.create(listen, BACKLOG);
        } catch (IOException | RuntimeException e) {
            err.println("hwgatek: serve: cannot listen on " + where(listen) + ": " + e.getMessage());
            scrape.close();
            return ToolStatus.FAILED;
        }
        ExecutorService pool = Executors.newFixedThreadPool(THREADS, new ThreadFactory() {
            private final AtomicInteger count = new AtomicInteger();

            @Override
            public Thread newThread(Runnable task) {
                Thread thread = new Thread(task, "hwgatek-http-" + count.incrementAndGet());
                thread.setDaemon(true);
                return thread;
            }
        });
        server.setExecutor(pool);
        server.createContext("/", exchange -> answer(exchange, scrape));
        server.start();
        InetSocketAddress bound = new InetSocketAddress(listen.getAddress(), server.getAddress().getPort());
        err.println("hwgatek: serve: metrics at http://" + where(bound) + "/metrics");
        // Until the JVM is stopped: its shutdown hook closes port access.
        while (true) {
            try {
                Thread.sleep(Long.MAX_VALUE);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                server.stop(0);
                pool.shutdownNow();
                scrape.close();
                return ToolStatus.FAILED;
            }
        }
    }

    /** The server's limits as system properties, read once when the server's classes load. */
    private static void limits(long deadlineMs) {
        limit("sun.net.httpserver.maxReqTime", REQUEST_SECONDS);
        // The response clock starts once the request is in: the scrape, then the writing.
        limit("sun.net.httpserver.maxRspTime", deadlineMs / 1000 + 30);
        limit("sun.net.httpserver.maxReqHeaders", HEADERS);
        limit("sun.net.httpserver.maxReqHeaderSize", HEADER_BYTES);
        limit("sun.net.httpserver.maxConnections", 64);
        limit("sun.net.httpserver.maxIdleConnections", 16);
        // Prometheus keeps its connection between scrapes (every 15 s by default, up to minutes).
        limit("sun.net.httpserver.idleInterval", 300);
    }

    private static void limit(String property, long value) {
        if (System.getProperty(property) == null) {
            System.setProperty(property, String.valueOf(value));
        }
    }

    private static String where(InetSocketAddress address) {
        String host = address.getAddress() != null ? address.getAddress().getHostAddress() : address.getHostString();
        if (address.getAddress() instanceof Inet6Address) {
            int scope = host.indexOf('%');
            host = "[" + (scope < 0 ? host : host.substring(0, scope)) + "]";
        }
        return host + ":" + address.getPort();
    }

    static final String PAGE = "<!DOCTYPE html>\n<html><head><title>hwgatek</title></head><body>\n"
            + "<h1>hwgatek serve</h1>\n"
            + "<p>Q7460 readings for Prometheus: <a href=\"/metrics\">/metrics</a></p>\n"
            + "</body></html>\n";

    private static void answer(HttpExchange exchange, ToolScrape scrape) throws IOException {
        try {
            String path = exchange.getRequestURI().getRawPath();
            String method = exchange.getRequestMethod();
            boolean metrics = "/metrics".equals(path);
            if (!metrics && !"/".equals(path)) {
                send(exchange, 404, "text/plain; charset=utf-8", "not found: only /metrics and /\n");
                return;
            }
            if (!method.equals("GET") && !method.equals("HEAD")) {
                exchange.getResponseHeaders().set("Allow", "GET, HEAD");
                send(exchange, 405, "text/plain; charset=utf-8", "method not allowed: only GET and HEAD\n");
                return;
            }
            String length = exchange.getRequestHeaders().getFirst("Content-Length");
            if ((length != null && !length.trim().equals("0"))
                    || exchange.getRequestHeaders().containsKey("Transfer-Encoding")) {
                // Not read: the server drops the connection rather than read on.
                exchange.getResponseHeaders().set("Connection", "close");
                send(exchange, 413, "text/plain; charset=utf-8", "a request with a body is not taken\n");
                return;
            }
            String type = metrics ? METRICS_TYPE : "text/html; charset=utf-8";
            if (method.equals("HEAD")) {
                exchange.getResponseHeaders().set("Content-Type", type);
                exchange.sendResponseHeaders(200, -1);
                return;
            }
            send(exchange, 200, type, metrics ? scrape.scrape() : PAGE);
        } finally {
            exchange.close();
        }
    }

    private static void send(HttpExchange exchange, int status, String type, String text) throws IOException {
        byte[] body = text.getBytes(StandardCharsets.UTF_8);
        exchange.getResponseHeaders().set("Content-Type", type);
        if (exchange.getRequestMethod().equals("HEAD")) {
            exchange.sendResponseHeaders(status, -1);
            return;
        }
        exchange.sendResponseHeaders(status, body.length);
        try (OutputStream out = exchange.getResponseBody()) {
            out.write(body);
        }
    }
}
