package Tavex.srv;

import java.util.concurrent.TimeUnit;

/**
 * Child JVM main: another program using hwGateKLock.
 *
 * <pre>
 *   LockUser hold                       takes the lock, says "locked" on stderr,
 *                                       keeps it until standard input ends
 *   LockUser try                        says "free" or "held" on stderr
 *   LockUser reads BASE CH EXPECTED N   N readings of channel CH, each under
 *                                       the lock, a millisecond apart; says
 *                                       "right=R wrong=W" on stderr
 * </pre>
 */
public final class LockUser {

    private LockUser() {
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "hold":
                try (hwGateKLock lock = hwGateKLock.acquire()) {
                    System.err.println(lock.betweenPrograms() ? "locked" : "no lock: " + lock.problem());
                    while (System.in.read() >= 0) {
                        // until the test closes our standard input
                    }
                }
                break;
            case "try":
                try (hwGateKLock lock = hwGateKLock.tryAcquire(0, TimeUnit.SECONDS)) {
                    System.err.println(lock != null ? "free" : "held");
                }
                break;
            case "reads":
                reads(Calls.number(args[1]), Calls.number(args[2]), Integer.parseInt(args[3]),
                        Integer.parseInt(args[4]));
                break;
            default:
                throw new IllegalArgumentException(args[0]);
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
