// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.function.Supplier;

/**
 * Starts a JVM of the same kind as the one running the tests (64- or
 * 32-bit), with the simulator's shim preloaded, the simulator guard agent
 * first, and a simulator configuration of the test's own (inherited
 * HWGATEK_SIM_* settings are dropped). Its standard output, where the
 * native library prints, and its standard error are captured whole.
 */
final class ChildJvm {

    /**
     * How long a test waits for a child JVM before calling it hung. Only a
     * guard against a hang, never a verdict: a 32-bit JVM in the emulated PC
     * on a loaded host has taken over a minute just to start.
     */
    static final int HANG_SECONDS = 300;

    /** What a build property names; the CTest command line sets them all. */
    static Path built(String name) {
        String value = System.getProperty("hwgatek.test." + name);
        if (value == null) {
            throw new IllegalStateException("hwgatek.test." + name + " is not set: run the tests"
                    + " through CTest");
        }
        return Paths.get(value);
    }

    /** The captured outcome of one child JVM. */
    static final class Result {
        final int exit;
        final String out;
        final String err;

        Result(int exit, String out, String err) {
            this.exit = exit;
            this.out = out;
            this.err = err;
        }

        List<String> outLines() {
            return lines(out);
        }

        List<String> errLines() {
            return lines(err);
        }

        static List<String> lines(String text) {
            return text.isEmpty() ? new ArrayList<>() : new ArrayList<>(Arrays.asList(text.split("\n")));
        }

        @Override
        public String toString() {
            return "exit " + exit + "\n--- stdout\n" + out + "--- stderr\n" + err;
        }
    }

    private final Map<String, String> simulator = new LinkedHashMap<>();
    private final List<String> jvmOptions = new ArrayList<>();
    private final Map<String, String> environment = new LinkedHashMap<>();
    private boolean preload = true;
    private Integer uid;
    private String droppedCapabilities;

    /**
     * Pauses take no time unless a test asks for real time. The tool reads
     * no lockdown state but a test's own (this path does not exist).
     */
    ChildJvm() {
        simulator.put("HWGATEK_SIM_TIME", "virtual");
        jvmOptions.add("-Dhwgatek.lockdown.file=/nonexistent/hwgatek-test/lockdown");
    }

    ChildJvm sim(String name, String value) {
        simulator.put("HWGATEK_SIM_" + name, value);
        return this;
    }

    ChildJvm option(String... options) {
        jvmOptions.addAll(Arrays.asList(options));
        return this;
    }

    /** Start without the shim: the guard must then refuse. */
    ChildJvm withoutShim() {
        preload = false;
        return this;
    }

    /** Sets a variable of the child's environment; null removes it. */
    ChildJvm env(String name, String value) {
        environment.put(name, value);
        return this;
    }

    /**
     * Runs the JVM as this user and group id with no supplementary groups
     * (util-linux setpriv; the tests run as root); the shim is preloaded
     * into the JVM alone. What it needs must be readable by that id.
     */
    ChildJvm asUser(int id) {
        uid = id;
        return this;
    }

    /**
     * Runs the JVM without these capabilities, e.g. "-sys_rawio" (setpriv
     * drops them from its bounding set; the tests run as root).
     */
    ChildJvm without(String capabilities) {
        droppedCapabilities = capabilities;
        return this;
    }

    /** java [options] -cp classPath mainClass args, to start with {@link #start}. */
    List<String> classCommand(String classPath, String mainClass, String... args) {
        List<String> command = command();
        command.add("-cp");
        command.add(classPath);
        command.add(mainClass);
        command.addAll(Arrays.asList(args));
        return command;
    }

    /** Starts the child with its output and error going to these files. */
    Process start(List<String> command, Path out, Path err) throws IOException {
        return builder(command, out, err).start();
    }

    /** java [options] -cp classPath mainClass args */
    Result runClass(String classPath, String mainClass, String... args) throws Exception {
        List<String> command = command();
        command.add("-cp");
        command.add(classPath);
        command.add(mainClass);
        command.addAll(Arrays.asList(args));
        return run(command, null);
    }

    /** java [options] -jar hwgatek.jar args */
    Result runJar(String... args) throws Exception {
        return run(jarCommand(args), null);
    }

    List<String> jarCommand(String... args) {
        List<String> command = command();
        command.add("-jar");
        command.add(built("jar").toString());
        command.addAll(Arrays.asList(args));
        return command;
    }

    private List<String> command() {
        List<String> command = new ArrayList<>();
        if (uid != null || droppedCapabilities != null) {
            command.add("setpriv");
            if (uid != null) {
                command.addAll(Arrays.asList("--reuid=" + uid, "--regid=" + uid, "--clear-groups"));
            }
            if (droppedCapabilities != null) {
                command.add("--bounding-set=" + droppedCapabilities);
            }
            command.add("env");
            if (preload) {
                command.add("LD_PRELOAD=" + built("shim"));
            }
        }
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-javaagent:" + built("simguard"));
        command.add("-XX:+DisplayVMOutputToStderr");
        command.add("-XX:TieredStopAtLevel=1");
        command.add("-XX:+UseSerialGC");
        command.addAll(jvmOptions);
        return command;
    }

    ProcessBuilder builder(List<String> command, Path out, Path err) {
        ProcessBuilder builder = new ProcessBuilder(command);
        Map<String, String> env = builder.environment();
        env.keySet().removeIf(name -> name.startsWith("HWGATEK_SIM_") || name.equals("LD_PRELOAD"));
        if (preload && uid == null && droppedCapabilities == null) {
            env.put("LD_PRELOAD", built("shim").toString());
        }
        env.putAll(simulator);
        environment.forEach((name, value) -> {
            if (value == null) {
                env.remove(name);
            } else {
                env.put(name, value);
            }
        });
        builder.redirectOutput(out.toFile());
        builder.redirectError(err.toFile());
        return builder;
    }

    Result run(List<String> command, Path workDir) throws Exception {
        Path out = Files.createTempFile("hwgatek-child", ".out");
        Path err = Files.createTempFile("hwgatek-child", ".err");
        try {
            ProcessBuilder builder = builder(command, out, err);
            if (workDir != null) {
                builder.directory(workDir.toFile());
            }
            Process process = builder.start();
            if (!process.waitFor(120, TimeUnit.SECONDS)) {
                process.destroyForcibly().waitFor();
                throw new AssertionError("child JVM did not finish: " + command + "\n"
                        + read(out) + read(err));
            }
            return new Result(process.exitValue(), read(out), read(err));
        } finally {
            Files.deleteIfExists(out);
            Files.deleteIfExists(err);
        }
    }

    static String read(Path file) throws IOException {
        return new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
    }

    static boolean is64Bit() {
        return "64".equals(System.getProperty("sun.arch.data.model"));
    }

    /** A condition a test waits for; it may read files or processes. */
    interface Check {
        boolean holds() throws Exception;
    }

    /**
     * Waits until `done` holds, looking every 20 ms. The bound (HANG_SECONDS)
     * only ends a hang; it fails with what `never` says was not seen.
     */
    static void await(Check done, Supplier<String> never) throws Exception {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        while (!done.holds()) {
            if (System.nanoTime() >= deadline) {
                throw new AssertionError(never.get());
            }
            Thread.sleep(20);
        }
    }
}
