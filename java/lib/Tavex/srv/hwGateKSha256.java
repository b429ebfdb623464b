// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.io.InputStream;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;

/**
 * SHA-256 in lower-case hex: what names a library's folder in the cache
 * (its first 16 digits), and what the tool prints of a library.
 */
final class hwGateKSha256 {

    private static final char[] HEX = "0123456789abcdef".toCharArray();

    private hwGateKSha256() {
    }

    /** The SHA-256 of `bytes`. */
    static String of(byte[] bytes) {
        MessageDigest digest = newDigest();
        digest.update(bytes);
        return hex(digest.digest());
    }

    /** The SHA-256 of what `in` holds, read to its end. */
    static String of(InputStream in) throws IOException {
        MessageDigest digest = newDigest();
        byte[] buffer = new byte[65536];
        for (int n; (n = in.read(buffer)) > 0; ) {
            digest.update(buffer, 0, n);
        }
        return hex(digest.digest());
    }

    private static MessageDigest newDigest() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every JVM has SHA-256", e);
        }
    }

    private static String hex(byte[] hash) {
        StringBuilder text = new StringBuilder(hash.length * 2);
        for (byte b : hash) {
            text.append(HEX[(b >> 4) & 0x0F]).append(HEX[b & 0x0F]);
        }
        return text.toString();
    }
}
