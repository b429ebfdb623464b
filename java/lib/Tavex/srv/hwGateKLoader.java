// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Finds and loads the native library of {@link hwGateK}, trying in turn:
 * <ol>
 * <li>the system property {@code hwgatek.library.path}: the library file, or
 *     a folder holding it. When it is set, it is the only place tried: a
 *     setting that cannot be used is an error naming the property and the
 *     reason, never a silent fall-through to another copy;</li>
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
 * <p>When the file found is held by another class loader of this JVM (the
 * class loaded again on a redeploy), this class loader loads a copy of that
 * same file of its own, never a library from another place. A JVM that
 * refuses native access is an {@link UnsatisfiedLinkError} naming the option
 * that allows it.
 */
final class hwGateKLoader {

    static final String PATH_PROPERTY = "hwgatek.library.path";
    static final String PREFIX_PROPERTY = "hwgatek.library.prefix";
    static final String LIBRARY = "hwGateK";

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
        Platform platform = Platform.current();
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
            throw new UnsatisfiedLinkError(describeSetting(platform, configured, reason));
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
            throw new UnsatisfiedLinkError(describeInstalled(platform, prefix, installed, reason));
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
        throw new UnsatisfiedLinkError(describeFailure(platform, tried, bundledFolders(owner)));
    }

    /** System.loadLibrary; null when loaded, else why not. */
    private static String loadFromLibraryPath(Class<?> owner, Linker linker, Platform platform) {
        try {
            linker.loadLibrary(LIBRARY);
            return null;
        } catch (UnsatisfiedLinkError e) {
            File held = heldByAnotherLoader(e);
            if (held != null) {
                return loadOwnCopy(owner, linker, platform, held);
            }
            // The JVM's message repeats the whole search path, named just before it.
            String reason = reason(e);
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
    private static String loadFile(Class<?> owner, Linker linker, Platform platform, File file) {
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
            return "cannot be loaded: " + reason(e);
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
     * Why a load or an I/O operation failed, in words, for the loader's
     * messages and the cache's: file system exceptions often carry only the
     * path as their message, and some none at all.
     */
    static String reason(Throwable e) {
        if (e instanceof FileSystemException) {
            FileSystemException failure = (FileSystemException) e;
            String why = failure.getReason();
            if (why == null || why.isEmpty()) {
                why = e instanceof AccessDeniedException ? "permission denied"
                        : e instanceof NoSuchFileException ? "no such file or folder"
                        : e instanceof FileAlreadyExistsException ? "already exists"
                        : e instanceof NotDirectoryException ? "not a folder"
                        : e instanceof DirectoryNotEmptyException ? "folder not empty"
                        : e.getClass().getSimpleName();
            }
            String file = failure.getFile();
            String other = failure.getOtherFile();
            return (file == null ? "" : file + (other == null ? "" : " -> " + other) + ": ") + why;
        }
        String message = e.getMessage();
        return message == null || message.isEmpty() ? e.getClass().getSimpleName() : message;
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
    private static String loadOwnCopy(Class<?> owner, Linker linker, Platform platform, File held) {
        String prefix = "held by another class loader, and ";
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(held.toPath());
        } catch (IOException e) {
            return prefix + "cannot be read for a copy of this loader's own: " + reason(e);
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
                failure = prefix + "this loader's own copy cannot be made: " + reason(e);
                continue;
            }
            try {
                linker.load(copy.getAbsolutePath());
                return null;
            } catch (UnsatisfiedLinkError e) {
                failure = prefix + "this loader's own copy " + copy + " cannot be loaded: "
                        + reason(e);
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
                throw nativeAccessRefused(owner, e);
            }
        }
        return e;
    }

    static UnsatisfiedLinkError nativeAccessRefused(Class<?> owner, RuntimeException e) {
        String module = moduleName(owner);
        String flag = "--enable-native-access=" + (module == null ? "ALL-UNNAMED" : module);
        UnsatisfiedLinkError error = new UnsatisfiedLinkError("cannot load the native library "
                + LIBRARY + " of Tavex.srv.hwGateK: this JVM refuses native access to "
                + (module == null ? "code on the class path" : "the module " + module)
                + " (" + reason(e) + "); start java with " + flag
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

    /** The error for a library path property that is set but cannot be used. */
    static String describeSetting(Platform platform, String configured, String reason) {
        return "cannot load the native library " + LIBRARY + " of Tavex.srv.hwGateK\n"
                + "  platform: " + platform + "\n"
                + "  file looked for: " + platform.libraryFile + "\n"
                + "  property " + PATH_PROPERTY + "=" + configured + ": " + reason + "\n"
                + "  set the property to the library file or a folder holding it, or remove it"
                + " to load from java.library.path or the jar";
    }

    /** The error for an installed library that is there but does not load. */
    static String describeInstalled(Platform platform, String prefix, File installed, String reason) {
        return "cannot load the native library " + LIBRARY + " of Tavex.srv.hwGateK\n"
                + "  platform: " + platform + "\n"
                + "  property " + PREFIX_PROPERTY + "=" + prefix + ": " + installed + ": " + reason + "\n"
                + "  reinstall the package of this JVM's width, or remove the property"
                + " to load from java.library.path or the jar";
    }

    private static String loadBundled(Class<?> owner, Linker linker, Platform platform) {
        if (platform.folder == null) {
            return "no bundled library for this platform";
        }
        byte[] bytes;
        try {
            bytes = readResource(owner, platform.resource());
        } catch (IOException e) {
            return "cannot read it from the jar: " + reason(e);
        }
        if (bytes == null) {
            return "not in the jar";
        }
        File extracted;
        List<String> passedOver = new ArrayList<String>();
        try {
            extracted = hwGateKCache.extract(platform.folder, platform.libraryFile, bytes, passedOver);
        } catch (IOException e) {
            return "cannot extract it: " + reason(e);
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

    static String describeFailure(Platform platform, List<String> tried, List<String> bundled) {
        StringBuilder text = new StringBuilder();
        text.append("cannot load the native library ").append(LIBRARY)
                .append(" of Tavex.srv.hwGateK\n");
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
    static String bitnessHint(Platform platform, List<String> bundled) {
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

    private static String join(List<String> items) {
        StringBuilder text = new StringBuilder();
        for (String item : items) {
            text.append(text.length() == 0 ? "" : ", ").append(item);
        }
        return text.toString();
    }

    /** This JVM's platform, as the bundled folders name it. */
    static final class Platform {
        final String osName;
        final String osArch;
        final String dataModel;   // "32" or "64"
        final String os;          // "linux", "windows" or null
        final String folder;      // one of BUNDLES, or null
        final String libraryFile; // the file name looked for

        Platform(String osName, String osArch, String dataModelProperty) {
            this.osName = osName;
            this.osArch = osArch;
            String name = osName.toLowerCase(Locale.ROOT);
            String arch = osArch.toLowerCase(Locale.ROOT);
            String cpu = null;
            if (arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x86-64")) {
                cpu = "x86-64";
            } else if (arch.equals("x86") || arch.matches("i[3-6]86")) {
                cpu = "x86";
            }
            if ("32".equals(dataModelProperty) || "64".equals(dataModelProperty)) {
                dataModel = dataModelProperty;
            } else {
                dataModel = arch.contains("64") ? "64" : "32";
            }
            os = name.startsWith("linux") ? "linux" : name.startsWith("windows") ? "windows" : null;
            folder = os != null && cpu != null ? os + "-" + cpu : null;
            libraryFile = "windows".equals(os) ? LIBRARY + ".dll"
                    : "linux".equals(os) ? "lib" + LIBRARY + ".so" : System.mapLibraryName(LIBRARY);
        }

        static Platform current() {
            return new Platform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                    System.getProperty("sun.arch.data.model"));
        }

        /**
         * Where a prefix holds this platform's installed library,
         * PREFIX/lib/TRIPLET/jni/FILE; null for a platform installed nowhere.
         */
        File installedUnder(String prefix) {
            for (String[] bundle : BUNDLES) {
                if (bundle[0].equals(folder) && bundle.length > 2 && !bundle[2].equals("-")) {
                    return new File(new File(new File(new File(prefix, "lib"), bundle[2]), "jni"),
                            libraryFile);
                }
            }
            return null;
        }

        String resource() {
            return (folder == null ? "?" : folder) + "/" + libraryFile;
        }

        @Override
        public String toString() {
            return "os.name=" + osName + ", os.arch=" + osArch + ", " + dataModel + "-bit JVM"
                    + (folder == null ? " (no bundled folder for this platform)"
                                      : " (bundled folder " + folder + ")");
        }
    }
}
