// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * The kernel's lockdown state, as securityfs shows it: a line such as
 * {@code none [integrity] confidentiality}, the mode in force in brackets.
 * A kernel in lockdown refuses the port device to every process, root
 * included, and no capability or file permission changes that.
 */
final class hwGateKLockdown {

    /** The lockdown file that the diagnosis reads; tests point it elsewhere. */
    static final String FILE_PROPERTY = "hwgatek.lockdown.file";
    static final String FILE = "/sys/kernel/security/lockdown";

    private hwGateKLockdown() {
    }

    /**
     * The lockdown mode in force ({@code integrity}, {@code confidentiality}),
     * or null when there is none, or when the file is absent, unreadable or
     * not understood: then nothing is known, and nothing is said.
     */
    static String mode() {
        String state = state();
        return "none".equals(state) ? null : state;
    }

    /**
     * The bracketed word: {@code none} or the mode in force; null when the
     * file is absent (securityfs not mounted), unreadable or not understood.
     */
    static String state() {
        Path file = Paths.get(System.getProperty(FILE_PROPERTY, FILE));
        String text;
        try {
            text = new String(Files.readAllBytes(file), StandardCharsets.US_ASCII);
        } catch (IOException | SecurityException unknown) {
            return null;
        }
        int open = text.indexOf('[');
        int close = text.indexOf(']', open + 1);
        if (open < 0 || close < 0) {
            return null;
        }
        String mode = text.substring(open + 1, close).trim();
        return mode.isEmpty() || !mode.matches("[a-z]+") ? null : mode;
    }

    /** The one line that names a lockdown as the reason, or null when there is none. */
    static String diagnosis(Path device) {
        String mode = mode();
        return mode == null ? null : reason(mode, device);
    }

    /** The reason in words for a lockdown in `mode`. */
    static String reason(String mode, Object device) {
        return "the kernel is locked down (" + mode + "), which refuses the port device " + device
                + " to every process, and root cannot lift it; lockdown usually comes from Secure Boot";
    }
}
