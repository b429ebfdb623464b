// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * Child JVM main: another program using hwGateKLock.
 *
 * <pre>
 *   LockUser serve                      for each line on standard input, one
 *                                       line on standard error: "try" says
 *                                       "free" or "held"; "hold" takes the
 *                                       lock and says "locked"; "release"
 *                                       lets it go and says "released"
 *   LockUser reads BASE CH EXPECTED N   N readings of channel CH, each under
 *                                       the lock, a millisecond apart; says
 *                                       "right=R wrong=W" on stderr
 *   LockUser hold-file FILE read|write  without hwGateKLock: opens FILE for
 *                                       reading (and writing), tries a read
 *                                       (write) lock on byte 0, says
 *                                       "locked", "not locked" or why it
 *                                       cannot open it, then keeps it until
 *                                       standard input ends
 * </pre>
 */
public final class LockUser {

    private LockUser() {
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "serve":
                serve();
                break;
            case "reads":
                reads(Calls.number(args[1]), Calls.number(args[2]), Integer.parseInt(args[3]),
                        Integer.parseInt(args[4]));
                break;
            case "hold-file":
                holdFile(java.nio.file.Paths.get(args[1]), args[2].equals("write"));
                break;
            default:
                throw new IllegalArgumentException(args[0]);
        }
    }

    private static void holdFile(java.nio.file.Path file, boolean write) throws Exception {
        java.nio.channels.FileChannel channel;
        try {
            channel = write ? java.nio.channels.FileChannel.open(file, java.nio.file.StandardOpenOption.READ,
                                      java.nio.file.StandardOpenOption.WRITE)
                            : java.nio.channels.FileChannel.open(file, java.nio.file.StandardOpenOption.READ);
        } catch (java.io.IOException e) {
            System.err.println("cannot open: " + e);
            return;
        }
        System.err.println(channel.tryLock(0, 1, !write) == null ? "not locked" : "locked");
        while (System.in.read() >= 0) {
            // Held until the test lets go.
        }
        channel.close();
    }

    private static void serve() throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        hwGateKLock held = null;
        for (String line; (line = in.readLine()) != null; ) {
            switch (line) {
                case "try":
                    try (hwGateKLock lock = hwGateKLock.tryAcquire(0, TimeUnit.SECONDS)) {
                        System.err.println(lock == null ? "held" : lock.betweenPrograms() ? "free" : lock.problem());
                    }
                    break;
                case "hold":
                    held = hwGateKLock.acquire();
                    System.err.println(held.betweenPrograms() ? "locked" : held.problem());
                    break;
                case "release":
                    held.close();
                    System.err.println("released");
                    break;
                default:
                    throw new IllegalArgumentException(line);
            }
        }
    }

    private static void reads(int base, int channel, int expected, int count) throws Exception {
        if (hwGateK.ioOpen() != 0) {
            throw new IllegalStateException("ioOpen failed");
        }
        int right = 0;
        int wrong = 0;
        for (int i = 0; i < count; i++) {
            int millivolts;
            try (hwGateKLock lock = hwGateKLock.acquire()) {
                if (!lock.betweenPrograms()) {
                    throw new IllegalStateException(lock.problem());
                }
                millivolts = hwGateK.ioReadQ7460(base, channel);
            }
            if (millivolts == expected) {
                right++;
            } else {
                wrong++;
            }
            Thread.sleep(1);
        }
        hwGateK.ioClose();
        System.err.println("right=" + right + " wrong=" + wrong);
    }
}
