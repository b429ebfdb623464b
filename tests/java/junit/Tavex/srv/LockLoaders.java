// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * Child JVM main: copies of hwGateKLock in class loaders of their own, as
 * web applications in one server have them. The jar must not be on the
 * class path, so that each loader defines the classes anew. The lock file
 * is the one HWGATEK_LOCK_FILE names, or else the default.
 *
 * <pre>
 *   LockLoaders turns JAR BASE N COUNT CH=MV...
 *       N loaders, each on a thread of its own, COUNT readings each of its
 *       channel (loader K the K-th CH=MV), each under that loader's lock;
 *       whenever a copy holds it, /proc/locks must show this process's
 *       write lock on byte 0 of the file. Says on stderr per loader
 *       "loader K: right=R wrong=W unseen=U others=..." (unseen: held
 *       without the kernel's lock).
 *   LockLoaders dropped JAR
 *       loader 1 takes and lets go of the lock (its copy opens the file);
 *       loader 2 takes it; loader 1 tries from another thread; loader 1 is
 *       dropped and collected; then says whether the kernel still shows the
 *       lock: "try: none", "collected", "held: yes".
 * </pre>
 */
public final class LockLoaders {

    private final Class<?> lock;
    private final Class<?> gate;

    private LockLoaders(ClassLoader loader) throws Exception {
        lock = Class.forName("Tavex.srv.hwGateKLock", true, loader);
        gate = Class.forName("Tavex.srv.hwGateK", false, loader);
    }

    private static Object invoke(Method method, Object target, Object... args) throws Exception {
        try {
            return method.invoke(target, args);
        } catch (InvocationTargetException e) {
            throw (Exception) e.getCause();
        }
    }

    private AutoCloseable acquire() throws Exception {
        return (AutoCloseable) invoke(lock.getMethod("acquire"), null);
    }

    private AutoCloseable tryAcquire() throws Exception {
        return (AutoCloseable) invoke(lock.getMethod("tryAcquire", long.class, TimeUnit.class), null, 0L,
                TimeUnit.SECONDS);
    }

    private int call(String name, int... args) throws Exception {
        Class<?>[] types = new Class<?>[args.length];
        Object[] values = new Object[args.length];
        for (int i = 0; i < args.length; i++) {
            types[i] = int.class;
            values[i] = args[i];
        }
        return (Integer) invoke(gate.getMethod(name, types), null, values);
    }

    /** Whether /proc/locks shows this process's write lock on byte 0 of the lock file. */
    static boolean kernelShowsLock() throws Exception {
        String named = System.getenv("HWGATEK_LOCK_FILE");
        Path file = Paths.get(named != null ? named : "/run/hwgatek/lock");
        String inode = ":" + Files.getAttribute(file, "unix:ino");
        String pid = String.valueOf(ProcessHandle.current().pid());
        for (String line : Files.readAllLines(Paths.get("/proc/locks"))) {
            String[] word = line.trim().split("\\s+");
            if (word.length == 8 && word[1].equals("POSIX") && word[3].equals("WRITE") && word[4].equals(pid)
                    && word[5].endsWith(inode) && word[6].equals("0") && word[7].equals("0")) {
                return true;
            }
        }
        return false;
    }

    public static void main(String[] args) throws Exception {
        URL jar = Paths.get(args[1]).toUri().toURL();
        if (args[0].equals("turns")) {
            turns(jar, Integer.decode(args[2]), Integer.parseInt(args[3]), Integer.parseInt(args[4]),
                    java.util.Arrays.copyOfRange(args, 5, args.length));
        } else {
            dropped(jar);
        }
    }

    private static void turns(URL jar, final int base, int loaders, final int count, String[] channels)
            throws Exception {
        ExecutorService threads = Executors.newFixedThreadPool(loaders);
        List<Future<String>> results = new ArrayList<>();
        for (int k = 0; k < loaders; k++) {
            final LockLoaders copy = new LockLoaders(new URLClassLoader(new URL[] {jar}, null));
            final int channel = Integer.parseInt(channels[k].split("=")[0]);
            final int expected = Integer.parseInt(channels[k].split("=")[1]);
            final int number = k + 1;
            results.add(threads.submit(() -> {
                if (copy.call("ioOpen") != 0) {
                    throw new IllegalStateException("ioOpen failed");
                }
                int right = 0;
                int wrong = 0;
                int unseen = 0;
                StringBuilder others = new StringBuilder();
                for (int i = 0; i < count; i++) {
                    int millivolts;
                    AutoCloseable held = copy.acquire();
                    try {
                        if (!kernelShowsLock()) {
                            unseen++;
                        }
                        millivolts = copy.call("ioReadQ7460", base, channel);
                    } finally {
                        held.close();
                    }
                    if (millivolts == expected) {
                        right++;
                    } else {
                        wrong++;
                        others.append(' ').append(millivolts);
                    }
                    Thread.sleep(1);
                }
                copy.call("ioClose");
                return "loader " + number + ": right=" + right + " wrong=" + wrong + " unseen=" + unseen
                        + " others=" + others.toString().trim();
            }));
        }
        try {
            for (Future<String> result : results) {
                System.err.println(result.get());
            }
        } finally {
            threads.shutdownNow(); // a failed loader ends the JVM with its exception, not a hang
        }
    }

    /** "none", or "a lock" (let go again), when `copy` tries for the lock on another thread. */
    private static String tryOnAnotherThread(LockLoaders copy) throws Exception {
        ExecutorService thread = Executors.newSingleThreadExecutor();
        try {
            return thread.submit(() -> {
                AutoCloseable got = copy.tryAcquire();
                if (got == null) {
                    return "none";
                }
                got.close();
                return "a lock";
            }).get();
        } finally {
            thread.shutdown();
            thread.awaitTermination(1, TimeUnit.MINUTES);
        }
    }

    private static void dropped(URL jar) throws Exception {
        URLClassLoader first = new URLClassLoader(new URL[] {jar}, null);
        LockLoaders one = new LockLoaders(first);
        one.acquire().close();
        LockLoaders two = new LockLoaders(new URLClassLoader(new URL[] {jar}, null));
        AutoCloseable held = two.acquire();
        System.err.println("try: " + tryOnAnotherThread(one));
        WeakReference<ClassLoader> gone = new WeakReference<>(first);
        first.close();
        first = null;
        one = null;
        // Collected: a class loader is let go only with its classes. The bound ends a hang only.
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
        while (gone.get() != null && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(20);
        }
        System.err.println(gone.get() == null ? "collected" : "not collected");
        System.err.println("held: " + (kernelShowsLock() ? "yes" : "no"));
        held.close();
        System.err.println("after the close: " + (kernelShowsLock() ? "held" : "free"));
    }
}
