// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.File;
import java.util.ArrayList;
import java.util.List;

/**
 * What the loader says when the native library does not load: the
 * texts of its {@link UnsatisfiedLinkError}s, each naming the platform, the
 * place that failed and why, and what to change.
 */
final class hwGateKLoadFailure {

    private static final String HEAD = "cannot load the native library " + hwGateKJvmPlatform.LIBRARY
            + " of Tavex.srv.hwGateK";

    private hwGateKLoadFailure() {
    }

    /**
     * The error for a library path property that is set but cannot be used;
     * `setting` is the property and its value, as "property NAME=VALUE".
     */
    static String setting(hwGateKJvmPlatform platform, String setting, String reason) {
        return HEAD + "\n"
                + "  platform: " + platform + "\n"
                + "  file looked for: " + platform.libraryFile + "\n"
                + "  " + setting + ": " + reason + "\n"
                + "  set the property to the library file or a folder holding it, or remove it"
                + " to load from java.library.path or the jar";
    }

    /**
     * The error for an installed library that is there but does not load;
     * `setting` is the prefix property and its value.
     */
    static String installed(hwGateKJvmPlatform platform, String setting, File installed, String reason) {
        return HEAD + "\n"
                + "  platform: " + platform + "\n"
                + "  " + setting + ": " + installed + ": " + reason + "\n"
                + "  reinstall the package of this JVM's width, or remove the property"
                + " to load from java.library.path or the jar";
    }

    /** The error when no place held a library that loads: each place tried, with its reason. */
    static String nowhere(hwGateKJvmPlatform platform, List<String> tried, List<String> bundled) {
        StringBuilder text = new StringBuilder();
        text.append(HEAD).append('\n');
        text.append("  platform: ").append(platform).append('\n');
        text.append("  file looked for: ").append(platform.libraryFile).append('\n');
        text.append("  tried:\n");
        for (int i = 0; i < tried.size(); i++) {
            text.append("    ").append(i + 1).append(". ").append(tried.get(i)).append('\n');
        }
        text.append("  the jar carries: ")
                .append(bundled.isEmpty() ? "no native library" : join(bundled)).append('\n');
        String hint = bitnessHint(platform, bundled);
        if (hint != null) {
            text.append("  ").append(hint).append('\n');
        }
        return text.toString().trim();
    }

    /**
     * When the jar has this system's library only for the other word size:
     * which JVM can load it (the Windows library, for one, is 32-bit only).
     */
    static String bitnessHint(hwGateKJvmPlatform platform, List<String> bundled) {
        if (platform.os == null || bundled.contains(platform.folder)) {
            return null;
        }
        List<String> other = new ArrayList<String>();
        for (String folder : bundled) {
            if (folder.startsWith(platform.os + "-")) {
                other.add(folder);
            }
        }
        if (other.isEmpty()) {
            return null;
        }
        String needed = other.contains(platform.os + "-x86") ? "32-bit" : "64-bit";
        return "this JVM is " + platform.dataModel + "-bit, and the jar carries the "
                + platform.os + " library only for " + needed + " JVMs (" + join(other)
                + "): run the program on a " + needed + " JVM";
    }

    /**
     * The error of a JVM that refuses native access (JDK 24 and later, with
     * native access denied), naming the option that allows it for `owner`.
     */
    static UnsatisfiedLinkError nativeAccessRefused(Class<?> owner, RuntimeException e) {
        String module = moduleName(owner);
        String flag = "--enable-native-access=" + (module == null ? "ALL-UNNAMED" : module);
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(HEAD
                + ": this JVM refuses native access to "
                + (module == null ? "code on the class path" : "the module " + module)
                + " (" + hwGateKIoFailure.reason(e) + "); start java with " + flag
                + (module == null ? ", or give an executable jar's manifest the line"
                        + " Enable-Native-Access: ALL-UNNAMED" : ""));
        error.initCause(e);
        return error;
    }

    /** The name of the named module holding `type`, or null (class path, or Java 8). */
    static String moduleName(Class<?> type) {
        try {
            Object module = Class.class.getMethod("getModule").invoke(type);
            return (String) module.getClass().getMethod("getName").invoke(module);
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    private static String join(List<String> items) {
        StringBuilder text = new StringBuilder();
        for (String item : items) {
            text.append(text.length() == 0 ? "" : ", ").append(item);
        }
        return text.toString();
    }
}
