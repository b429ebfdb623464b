// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;

/**
 * Finds and loads the native library of {@link hwGateK}, trying in turn:
 * <ol>
 * <li>the system property {@code hwgatek.library.path}: the library file, or
 *     a folder holding it. When it is set, it is the only place tried: a
 *     setting that cannot be used (no such file, not a library, the wrong
 *     word size) is an error naming the property and the reason, never a
 *     silent fall-through to another copy;</li>
 * <li>the system property {@code hwgatek.library.prefix}: an installation
 *     prefix laid out as the packages lay out /usr, with each width's
 *     library in {@code lib/<triplet>/jni}. The hwgatek command sets it to
 *     the prefix it was installed under. The library of this JVM's platform
 *     is loaded from there when that width is installed; when it is not
 *     (only the other width's package is), the next places are tried. A file
 *     that is there but does not load is an error, as for the path;</li>
 * <li>{@code System.loadLibrary("hwGateK")}, which searches
 *     {@code java.library.path};</li>
 * <li>the copy bundled in the jar under this platform's folder
 *     (one of {@link #BUNDLES}),
 *     extracted into a private per-user folder (see {@link hwGateKCache}).</li>
 * </ol>
 * If none loads, one {@link UnsatisfiedLinkError} names the platform, the file
 * looked for and every place tried with the reason.
 *
 * <p>This comment is the one place that tells the order: the README, docs/
 * and the other classes point here, so that a change of the order is made
 * here alone.
 *
 * <p>When the file found is held by another class loader of this JVM (the
 * class loaded again on a redeploy), this class loader loads a copy of that
 * same file of its own, never a library from another place. A JVM that
 * refuses native access is an {@link UnsatisfiedLinkError} naming the option
 * that allows it.
 */
final class hwGateKLoader {

    static final String PATH_PROPERTY = "hwgatek.library.path";
    static final String PREFIX_PROPERTY = "hwgatek.library.prefix";
    static final String LIBRARY = hwGateKJvmPlatform.LIBRARY;

    /** The platform folders a jar may carry, each with its library file. */
    static final String[][] BUNDLES = hwGateKPlatforms.BUNDLES;

    /**
     * Where the loaded library came from (the property, java.library.path,
     * or extracted from the jar), and its file; null until a library loaded.
     * The file is null when System.loadLibrary found it: the JVM does not say.
     */
    static volatile String loadedFrom;
    static volatile File loadedFile;

    private hwGateKLoader() {
    }

    /**
     * How a library reaches the JVM. The JVM gives a library to the class
     * loader and module of the code that calls System.load, which here is
     * this class's own. A seam, so that the refusal of a newer JVM can be
     * shown on one that never refuses.
     */
    interface Linker {
        void load(String path);

        void loadLibrary(String name);
    }

    private static final Linker SYSTEM = new Linker() {
        @Override
        public void load(String path) {
            System.load(path);
        }

        @Override
        public void loadLibrary(String name) {
            System.loadLibrary(name);
        }
    };

    static void load(Class<?> owner) {
        load(owner, SYSTEM);
    }

    static void load(Class<?> owner, Linker linker) {
        hwGateKJvmPlatform platform = hwGateKJvmPlatform.current();
        List<String> tried = new ArrayList<String>();

        String configured = System.getProperty(PATH_PROPERTY);
        if (configured == null || configured.isEmpty()) {
            tried.add("property " + PATH_PROPERTY + ": not set");
        } else {
            boolean folder = new File(configured).isDirectory();
            File file = folder ? new File(configured, platform.libraryFile) : new File(configured);
            String reason = folder && !file.exists() ? "no " + platform.libraryFile + " in that folder"
                    : loadFile(owner, linker, platform, file);
            if (reason == null) {
                loaded("property " + PATH_PROPERTY, file);
                return;
            }
            throw new UnsatisfiedLinkError(hwGateKLoadFailure.setting(platform,
                    "property " + PATH_PROPERTY + "=" + configured, reason));
        }

        String prefix = System.getProperty(PREFIX_PROPERTY);
        boolean prefixSet = prefix != null && !prefix.isEmpty();
        File installed = prefixSet ? platform.installedUnder(prefix) : null;
        if (!prefixSet) {
            tried.add("property " + PREFIX_PROPERTY + ": not set");
        } else if (installed == null) {
            tried.add("property " + PREFIX_PROPERTY + "=" + prefix
                    + ": this platform installs no library under a prefix");
        } else if (!installed.exists()) {
            tried.add("property " + PREFIX_PROPERTY + "=" + prefix + ": no " + installed
                    + " (not installed for this JVM's width)");
        } else {
            String reason = loadFile(owner, linker, platform, installed);
            if (reason == null) {
                loaded("property " + PREFIX_PROPERTY, installed);
                return;
            }
            throw new UnsatisfiedLinkError(hwGateKLoadFailure.installed(platform,
                    "property " + PREFIX_PROPERTY + "=" + prefix, installed, reason));
        }

        String reason = loadFromLibraryPath(owner, linker, platform);
        if (reason == null) {
            loaded("java.library.path", null);
            return;
        }
        tried.add("java.library.path=" + System.getProperty("java.library.path") + ": " + reason);

        reason = loadBundled(owner, linker, platform);
        if (reason == null) {
            return;
        }
        tried.add("bundled " + platform.resource() + ": " + reason);
        throw new UnsatisfiedLinkError(hwGateKLoadFailure.nowhere(platform, tried, bundledFolders(owner)));
    }

    /** System.loadLibrary; null when loaded, else why not. */
    private static String loadFromLibraryPath(Class<?> owner, Linker linker, hwGateKJvmPlatform platform) {
        try {
            linker.loadLibrary(LIBRARY);
            return null;
        } catch (UnsatisfiedLinkError e) {
            File held = heldByAnotherLoader(e);
            if (held != null) {
                return loadOwnCopy(owner, linker, platform, held);
            }
            // The JVM's message repeats the whole search path, named just before it.
            String reason = hwGateKIoFailure.reason(e);
            String notFound = "no " + LIBRARY + " in java.library.path";
            return reason.startsWith(notFound) ? notFound : reason;
        } catch (RuntimeException e) {
            throw refusedOr(owner, e);
        }
    }

    private static void loaded(String from, File file) {
        loadedFile = file == null ? null : file.getAbsoluteFile();
        loadedFrom = from;
    }

    /** Loads one file; null when loaded, else why not. */
    private static String loadFile(Class<?> owner, Linker linker, hwGateKJvmPlatform platform, File file) {
        if (!file.exists()) {
            return "no such file";
        }
        if (!file.isFile()) {
            return "not a regular file";
        }
        try {
            linker.load(file.getAbsolutePath());
            return null;
        } catch (UnsatisfiedLinkError e) {
            if (heldByAnotherLoader(e) != null) {
                return loadOwnCopy(owner, linker, platform, file);
            }
            return "cannot be loaded: " + hwGateKIoFailure.reason(e);
        } catch (RuntimeException e) {
            throw refusedOr(owner, e);
        }
    }

    /**
     * The file named by the JVM's refusal to load a library that another
     * class loader holds, or null for any other failure. The JVM lets one
     * class loader at a time hold a library file, until that loader is
     * collected.
     */
    static File heldByAnotherLoader(UnsatisfiedLinkError e) {
        String message = e.getMessage();
        String head = "Native Library ";
        if (message == null || !message.startsWith(head) || !message.endsWith(" in another classloader")) {
            return null;
        }
        for (String tail : new String[] {" already loaded in another classloader",
                                         " is being loaded in another classloader"}) {
            if (message.endsWith(tail)) {
                return new File(message.substring(head.length(), message.length() - tail.length()));
            }
        }
        return null;
    }

    /**
     * Loads a copy of `held` for this class loader alone. The class is
     * loaded again whenever a web application is redeployed or a plug-in
     * reloaded, while the JVM keeps the earlier loader's library until that
     * loader is collected, which may be never; without a copy of its own the
     * class could not be used again in this JVM. The copy goes where the
     * bundled library is extracted, under the same checks, and is removed as
     * soon as the system lets it (see {@link hwGateKCache#loaderCopy}).
     */
    private static String loadOwnCopy(Class<?> owner, Linker linker, hwGateKJvmPlatform platform, File held) {
        String prefix = "held by another class loader, and ";
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(held.toPath());
        } catch (IOException e) {
            return prefix + "cannot be read for a copy of this loader's own: "
                    + hwGateKIoFailure.reason(e);
        }
        String folder = platform.folder == null ? "native" : platform.folder;
        String failure = null;
        // Another class loader's clearing of unused copies, in this JVM or
        // another, can take a copy before it is loaded: then a fresh one.
        for (int attempt = 1; attempt <= 3; attempt++) {
            File copy;
            try {
                copy = hwGateKCache.loaderCopy(folder, platform.libraryFile, bytes);
            } catch (IOException e) {
                failure = prefix + "this loader's own copy cannot be made: "
                        + hwGateKIoFailure.reason(e);
                continue;
            }
            try {
                linker.load(copy.getAbsolutePath());
                return null;
            } catch (UnsatisfiedLinkError e) {
                failure = prefix + "this loader's own copy " + copy + " cannot be loaded: "
                        + hwGateKIoFailure.reason(e);
                if (copy.exists()) {
                    break;
                }
            } catch (RuntimeException e) {
                throw refusedOr(owner, e);
            } finally {
                hwGateKCache.release(copy);
            }
        }
        return failure;
    }

    /**
     * A JVM that refuses native access (JDK 24 and later, with native access
     * denied) throws IllegalCallerException from System.load: said as the
     * load error, with the option that allows it. Any other exception is
     * passed on as it is.
     */
    private static RuntimeException refusedOr(Class<?> owner, RuntimeException e) {
        for (Class<?> type = e.getClass(); type != null; type = type.getSuperclass()) {
            if (type.getName().equals("java.lang.IllegalCallerException")) {
                throw hwGateKLoadFailure.nativeAccessRefused(owner, e);
            }
        }
        return e;
    }

    private static String loadBundled(Class<?> owner, Linker linker, hwGateKJvmPlatform platform) {
        if (platform.folder == null) {
            return "no bundled library for this platform";
        }
        byte[] bytes;
        try {
            bytes = readResource(owner, platform.resource());
        } catch (IOException e) {
            return "cannot read it from the jar: " + hwGateKIoFailure.reason(e);
        }
        if (bytes == null) {
            return "not in the jar";
        }
        File extracted;
        List<String> passedOver = new ArrayList<String>();
        try {
            extracted = hwGateKCache.extract(platform.folder, platform.libraryFile, bytes, passedOver);
        } catch (IOException e) {
            return "cannot extract it: " + hwGateKIoFailure.reason(e);
        }
        String reason = loadFile(owner, linker, platform, extracted);
        if (reason == null) {
            loaded("the jar's " + platform.resource() + ", extracted", extracted);
        }
        if (reason != null && reason.contains("failed to map segment")) {
            reason += " (is " + extracted.getParent() + " on a file system mounted noexec? choose "
                    + "another folder with -D" + hwGateKCache.DIR_PROPERTY + "=...)";
        }
        if (reason != null) {
            // Why the copy is not where it would have gone first (an unsafe XDG_CACHE_HOME, say).
            for (String why : passedOver) {
                reason += "; " + why;
            }
        }
        return reason == null ? null : "extracted to " + extracted + ": " + reason;
    }

    /** The bytes of a resource, or null when the jar does not carry it. */
    static byte[] readResource(Class<?> owner, String name) throws IOException {
        InputStream in = owner.getResourceAsStream("/" + name);
        if (in == null) {
            return null;
        }
        try {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[16384];
            for (int n; (n = in.read(buffer)) > 0; ) {
                out.write(buffer, 0, n);
            }
            return out.toByteArray();
        } finally {
            in.close();
        }
    }

    /** The platform folders that the jar (or class path) carries. */
    static List<String> bundledFolders(Class<?> owner) {
        List<String> folders = new ArrayList<String>();
        for (String[] bundle : BUNDLES) {
            if (owner.getResource("/" + bundle[0] + "/" + bundle[1]) != null) {
                folders.add(bundle[0]);
            }
        }
        return folders;
    }
}
