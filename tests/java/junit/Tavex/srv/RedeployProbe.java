// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Child JVM main: loads hwgatek.jar in class loaders of its own, as an
 * application server does on each redeploy of a web application, and reads
 * the simulated board through each one. The jar must not be on the class
 * path, or every loader would hand out the one class of the application
 * class loader.
 *
 * <pre>
 * RedeployProbe JAR N
 * </pre>
 * N loaders one after the other, each closed before the next, loader K
 * reading channel (K - 1) % 4; then two more alive at once, reading
 * channels 0 to 3 in alternation, after which the first of them closes and
 * the second reads channel 4.
 *
 * Prints one line per loader or reading on standard output:
 * "loader K: mapped PATH" (the library file it added to the process),
 * "loader K: ioOpen=R", "loader K: channel C = MV mV", "loader K: ioClose=R";
 * on a load failure "loader K: error: MESSAGE" and exit status 3.
 */
public final class RedeployProbe {

    private final URLClassLoader loader;
    private final Class<?> gate;
    private final int number;

    private RedeployProbe(URL jar, int number) throws Exception {
        this.number = number;
        List<String> before = mappedLibraries();
        loader = new URLClassLoader(new URL[] {jar}, null);
        try {
            gate = Class.forName("Tavex.srv.hwGateK", true, loader);
        } catch (UnsatisfiedLinkError e) {
            say("error: " + e.getMessage());
            System.out.flush();
            System.exit(3);
            throw e;
        }
        List<String> added = mappedLibraries();
        added.removeAll(before);
        say("mapped " + (added.isEmpty() ? "nothing" : String.join(", ", added)));
    }

    private void say(String line) {
        System.out.println("loader " + number + ": " + line);
    }

    private int call(String name, Object... args) throws Exception {
        Class<?>[] types = new Class<?>[args.length];
        for (int i = 0; i < args.length; i++) {
            types[i] = int.class;
        }
        Method method = gate.getMethod(name, types);
        try {
            return (Integer) method.invoke(null, args);
        } catch (InvocationTargetException e) {
            throw (Exception) e.getCause();
        }
    }

    private void open() throws Exception {
        say("ioOpen=" + call("ioOpen"));
    }

    private void read(int channel) throws Exception {
        say("channel " + channel + " = " + call("ioReadQ7460", 0x300, channel) + " mV");
    }

    private void close() throws Exception {
        say("ioClose=" + call("ioClose"));
    }

    /** The hwGateK library files mapped into this process, as /proc/self/maps names them. */
    static List<String> mappedLibraries() throws Exception {
        List<String> files = new ArrayList<>();
        for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
            int at = line.indexOf('/');
            String file = at < 0 ? "" : line.substring(at);
            if (file.contains("hwGateK") && !files.contains(file)) {
                files.add(file);
            }
        }
        return files;
    }

    public static void main(String[] args) throws Exception {
        URL jar = Paths.get(args[0]).toUri().toURL();
        int turns = Integer.parseInt(args[1]);
        for (int k = 1; k <= turns; k++) {
            RedeployProbe deployment = new RedeployProbe(jar, k);
            deployment.open();
            deployment.read((k - 1) % 4);
            deployment.close();
            deployment.loader.close();
        }
        RedeployProbe first = new RedeployProbe(jar, turns + 1);
        RedeployProbe second = new RedeployProbe(jar, turns + 2);
        first.open();
        second.open();
        for (int channel = 0; channel < 4; channel++) {
            first.read(channel);
            second.read(channel);
        }
        first.close();
        second.read(4);
        second.close();
        System.out.flush();
    }
}
