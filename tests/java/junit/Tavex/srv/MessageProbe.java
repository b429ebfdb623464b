// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

/**
 * Child JVM main: prints a line of its own, makes the library print its
 * message for a read while port access is closed, prints another line, says
 * "ready" on standard error and then waits to be killed.
 */
public final class MessageProbe {

    private MessageProbe() {
    }

    public static void main(String[] args) throws Exception {
        System.out.println("java: before");
        int result = hwGateK.ioReadPort(0x80);
        System.out.println("java: after, result " + result);
        System.err.println("ready");
        Thread.sleep(120_000);
    }
}
