// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.File;
import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * The private per-user folder into which the bundled native library is
 * extracted before it is loaded.
 *
 * <p>A library is loaded from a file, so whoever can change that file runs
 * code in this JVM. The folder therefore must be the user's own: created
 * owner-only, never a symbolic link, owned by this user and (on POSIX file
 * systems) writable by no one else; a shared world-writable folder such as
 * /tmp is refused. Owners are compared as numeric user ids where the file
 * system has them (a user without a passwd entry has no name), else as the
 * owner principals (Windows); see {@link hwGateKIdentity} for who this user is.
 * Each bundled copy goes to a sub-folder named after its platform and
 * content digest, so different versions never replace each other (a loaded
 * Windows DLL cannot be replaced). An existing file there is reused only if
 * it is a regular file of this user with exactly the bundled bytes; anything
 * else is replaced atomically by a fresh copy. A class loader that cannot
 * share that file gets a copy of its own beside it ({@link #loaderCopy}).
 *
 * <p>The folders above it must be safe as well ({@link hwGateKSafePath}):
 * this user's or root's, and writable by no one else unless sticky and
 * root's, as /tmp. Otherwise another user who can rename a folder on the
 * way could put a library of their own where the checked copy was, between
 * the check and the load.
 *
 * <p>The folder is the system property {@code hwgatek.cache.dir}, or by
 * default {@code $XDG_CACHE_HOME/hwgatek} or {@code ~/.cache/hwgatek} on
 * Linux and {@code %LOCALAPPDATA%\hwgatek} on Windows. An unsafe path in
 * the property is an error naming it; an unsafe {@code XDG_CACHE_HOME} is
 * passed over for the home folder. Without a usable home
 * folder (none, one that is not a folder of this user, as for a user with no
 * passwd entry, one on an unsafe path, or one where the folder cannot be
 * created, as in a read-only home) it is {@code hwgatek-<uid>} in {@code java.io.tmpdir}:
 * created owner-only, and refused when it exists and is a link, belongs to
 * someone else or is open to other users in any way.
 */
final class hwGateKCache {

    static final String DIR_PROPERTY = "hwgatek.cache.dir";

    private static final LinkOption NOFOLLOW = LinkOption.NOFOLLOW_LINKS;

    private hwGateKCache() {
    }

    /** Extracts `bytes` as `fileName` and returns the file to load. */
    static File extract(String platformFolder, String fileName, byte[] bytes) throws IOException {
        return extract(platformFolder, fileName, bytes, new ArrayList<String>());
    }

    /**
     * The same, adding to `passedOver` why the folders preferred to the one
     * used were not used, for the error should the copy not load.
     */
    static File extract(String platformFolder, String fileName, byte[] bytes, List<String> passedOver)
            throws IOException {
        hwGateKIdentity me = hwGateKIdentity.current();
        Path folder = versionFolder(me, platformFolder, bytes, passedOver);
        Path target = folder.resolve(fileName);
        if (!isOwnCopy(target, bytes, me)) {
            replace(target, bytes);
            if (!isOwnCopy(target, bytes, me)) {
                throw new IOException(target + " changed while it was being extracted");
            }
        }
        return target.toFile();
    }

    /**
     * Writes a copy of `bytes` for one class loader beside the extracted
     * copy, under a name of its own ("libhwGateK-NNN.so"), and returns it
     * to be loaded and then given to {@link #release}. Copies that earlier
     * loads left behind are removed first: on Windows a loaded library
     * cannot be removed, so a copy stays until a later load finds it unused.
     */
    static File loaderCopy(String platformFolder, String fileName, byte[] bytes) throws IOException {
        hwGateKIdentity me = hwGateKIdentity.current();
        Path folder = versionFolder(me, platformFolder, bytes, new ArrayList<String>());
        int dot = fileName.lastIndexOf('.');
        String stem = (dot < 0 ? fileName : fileName.substring(0, dot)) + "-";
        String extension = dot < 0 ? "" : fileName.substring(dot);
        removeUnusedCopies(folder, stem, extension);
        Path fresh = createPart(folder, "." + stem, extension + ".part");
        String name = fresh.getFileName().toString();
        Path target = folder.resolve(name.substring(1, name.length() - ".part".length()));
        moveInto(fresh, target, bytes);
        if (!isOwnCopy(target, bytes, me)) {
            throw new IOException(target + " changed while it was being written");
        }
        return target.toFile();
    }

    /**
     * Removes a class loader's copy once it is loaded. Linux keeps a
     * loaded library mapped after its file is gone; Windows refuses while
     * the library is loaded, and the copy is then left to a later load.
     */
    static void release(File copy) {
        try {
            Files.deleteIfExists(copy.toPath());
        } catch (IOException e) {
            // loaded on Windows: removed by a later load
        }
    }

    /** Removes the class loaders' copies that the system lets go (none that a process holds on Windows). */
    private static void removeUnusedCopies(Path folder, String stem, String extension) throws IOException {
        try (DirectoryStream<Path> copies = Files.newDirectoryStream(folder, stem + "*" + extension)) {
            for (Path copy : copies) {
                String middle = copy.getFileName().toString();
                middle = middle.substring(stem.length(), middle.length() - extension.length());
                if (middle.matches("[0-9]+") && Files.isRegularFile(copy, NOFOLLOW)) {
                    try {
                        Files.deleteIfExists(copy);
                    } catch (IOException e) {
                        // in use
                    }
                }
            }
        }
    }

    /** The private folder of one platform and content, created and checked. */
    private static Path versionFolder(hwGateKIdentity me, String platformFolder, byte[] bytes,
            List<String> passedOver) throws IOException {
        Root root = cacheRoot(me);
        if (root.passedOver != null) {
            passedOver.add(root.passedOver);
        }
        Path folder = root.path.resolve(platformFolder + "-" + digest(bytes));
        try {
            ensurePrivateFolder(root.path, me, root.shared);
            ensurePrivateFolder(folder, me, false);
        } catch (IOException e) {
            if (root.setting != null) {
                throw new IOException(root.setting + ": " + hwGateKIoFailure.reason(e), e);
            }
            if (root.passedOver != null) {
                throw new IOException(root.passedOver + ", and " + e.getMessage(), e);
            }
            throw e;
        }
        return folder;
    }

    /**
     * The cache folder; `shared` when it lies in the shared temporary
     * folder. `setting` names the property that chose it ("property
     * hwgatek.cache.dir=..."), else null; `passedOver` says why the folders
     * preferred to it (XDG_CACHE_HOME, the home folder) were not used, or is
     * null.
     */
    static final class Root {
        final Path path;
        final boolean shared;
        final String setting;
        final String passedOver;

        Root(Path path, boolean shared, String setting, String passedOver) {
            this.path = path;
            this.shared = shared;
            this.setting = setting;
            this.passedOver = passedOver;
        }
    }

    static Root cacheRoot(hwGateKIdentity me) throws IOException {
        String chosen = System.getProperty(DIR_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            return new Root(Paths.get(chosen).toAbsolutePath(), false,
                    "property " + DIR_PROPERTY + "=" + chosen, null);
        }
        boolean windows = System.getProperty("os.name", "").toLowerCase(Locale.ROOT).startsWith("windows");
        String variable = windows ? "LOCALAPPDATA" : "XDG_CACHE_HOME";
        String base = System.getenv(variable);
        List<String> passedOver = new ArrayList<String>();
        if (base != null && new File(base).isAbsolute()) {
            // As `sudo -E` hands on a user's XDG_CACHE_HOME to root: a folder
            // that user can change is passed over, as an unusable home is.
            String unsafe = hwGateKSafePath.unsafe(Paths.get(base), me);
            if (unsafe == null) {
                return new Root(Paths.get(base, "hwgatek"), false, null, null);
            }
            passedOver.add(variable + "=" + base + " not used: " + unsafe);
        }
        Path home = usableHome(me, windows);
        if (home != null) {
            Path cache = windows ? home.resolve("AppData").resolve("Local").resolve("hwgatek")
                                 : home.resolve(".cache").resolve("hwgatek");
            String unsafe = hwGateKSafePath.unsafe(cache.getParent(), me);
            if (unsafe != null) {
                passedOver.add("home folder " + home + " not used: " + unsafe);
            } else {
                // A home folder that is read-only (or on a read-only file system)
                // is as good as none: the temporary folder takes its place.
                try {
                    createPrivateFolder(cache);
                    return new Root(cache, false, null, join(passedOver));
                } catch (IOException e) {
                    passedOver.add(hwGateKIoFailure.reason(e));
                }
            }
        }
        String tmp = System.getProperty("java.io.tmpdir");
        if (tmp == null || tmp.isEmpty()) {
            throw new IOException((passedOver.isEmpty() ? "" : join(passedOver) + ", and ")
                    + "no home folder and no java.io.tmpdir to extract into; " + advice());
        }
        return new Root(Paths.get(tmp, "hwgatek-" + me.idForName()).toAbsolutePath(), true, null,
                join(passedOver));
    }

    private static String join(List<String> reasons) {
        StringBuilder text = new StringBuilder();
        for (String reason : reasons) {
            text.append(text.length() == 0 ? "" : "; ").append(reason);
        }
        return text.length() == 0 ? null : text.toString();
    }

    /**
     * The home folder when it is an existing folder of this user: user.home,
     * or $HOME when the JVM knows no home (a user without a passwd entry).
     * "/" and folders of others (HOME=/ in a container) are not usable.
     */
    private static Path usableHome(hwGateKIdentity me, boolean windows) {
        String home = System.getProperty("user.home");
        if (home == null || home.isEmpty() || home.equals("?")) {
            home = System.getenv(windows ? "USERPROFILE" : "HOME");
        }
        if (home == null || home.isEmpty()) {
            return null;
        }
        Path path = Paths.get(home);
        if (!path.isAbsolute() || path.getParent() == null || !Files.isDirectory(path)) {
            return null;
        }
        try {
            return windows || me.owns(path.toRealPath()) ? path : null;
        } catch (IOException e) {
            return null;
        }
    }

    /**
     * Creates `folder` owner-only if missing; refuses one that is not
     * private, or one on a path that is not safe: checked before anything
     * is created, and again once the folders above it exist.
     */
    static void ensurePrivateFolder(Path folder, hwGateKIdentity me, boolean shared) throws IOException {
        Path above = folder.toAbsolutePath().getParent();
        refuseUnsafe(folder, above, me);
        try {
            createPrivateFolder(folder);
        } catch (IOException e) {
            throw new IOException(e.getMessage() + "; " + advice(), e);
        }
        refuseUnsafe(folder, above, me);
        if (Files.isSymbolicLink(folder)) {
            throw new IOException(folder + " is a symbolic link; " + advice());
        }
        if (!Files.isDirectory(folder, NOFOLLOW)) {
            throw new IOException(folder + " is not a folder; " + advice());
        }
        if (!me.owns(folder)) {
            throw new IOException(folder + " is owned by " + me.describeOwner(folder)
                    + ", not by " + me.describe() + "; " + advice());
        }
        PosixFileAttributeView posix =
                Files.getFileAttributeView(folder, PosixFileAttributeView.class, NOFOLLOW);
        if (posix == null) {
            return;
        }
        Set<PosixFilePermission> permissions = posix.readAttributes().permissions();
        if (shared) {
            Set<PosixFilePermission> others = EnumSet.copyOf(permissions);
            others.removeAll(EnumSet.of(PosixFilePermission.OWNER_READ,
                    PosixFilePermission.OWNER_WRITE, PosixFilePermission.OWNER_EXECUTE));
            if (!others.isEmpty()) {
                throw new IOException(folder + " is open to other users ("
                        + PosixFilePermissions.toString(permissions) + "); " + advice());
            }
        }
        if (permissions.contains(PosixFilePermission.GROUP_WRITE)
                || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
            throw new IOException(folder + " is writable by other users ("
                    + PosixFilePermissions.toString(permissions) + "); " + advice());
        }
    }

    private static void refuseUnsafe(Path folder, Path above, hwGateKIdentity me) throws IOException {
        String unsafe = above == null ? null : hwGateKSafePath.unsafe(above, me);
        if (unsafe != null) {
            throw new IOException(folder + " is not safe: " + unsafe + "; " + advice());
        }
    }

    /** Creates `folder` owner-only, and its parents, unless something is there already. */
    private static void createPrivateFolder(Path folder) throws IOException {
        if (Files.exists(folder, NOFOLLOW)) {
            return;
        }
        Path parent = folder.getParent();
        try {
            if (parent != null) {
                Files.createDirectories(parent);
            }
            if (isPosix(parent)) {
                Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(
                        PosixFilePermissions.fromString("rwx------")));
            } else {
                Files.createDirectory(folder);
            }
        } catch (FileAlreadyExistsException raced) {
            if (!folder.equals(Paths.get(String.valueOf(raced.getFile())))) {
                throw new IOException("cannot create " + folder + ": " + raced.getFile()
                        + " is not a folder", raced);
            }
            // Another JVM created it at the same moment: checked by the caller.
        } catch (IOException e) {
            String why = hwGateKIoFailure.reason(e);
            String self = folder + ": ";
            throw new IOException("cannot create " + folder + ": "
                    + (why.startsWith(self) ? why.substring(self.length()) : why), e);
        }
    }

    /** True when `file` is a regular file of this user holding exactly `bytes`. */
    private static boolean isOwnCopy(Path file, byte[] bytes, hwGateKIdentity me) throws IOException {
        if (!Files.isRegularFile(file, NOFOLLOW)) {
            return false;
        }
        if (!me.owns(file)) {
            return false;
        }
        return Files.size(file) == bytes.length && Arrays.equals(Files.readAllBytes(file), bytes);
    }

    /** Writes a fresh copy beside `target` and renames it over whatever is there. */
    private static void replace(Path target, byte[] bytes) throws IOException {
        moveInto(createPart(target.getParent(), "." + target.getFileName(), ".part"), target, bytes);
    }

    private static Path createPart(Path folder, String prefix, String suffix) throws IOException {
        try {
            return Files.createTempFile(folder, prefix, suffix);
        } catch (IOException e) {
            throw new IOException("cannot write in " + folder + ": " + hwGateKIoFailure.reason(e), e);
        }
    }

    /** Fills the new file `fresh`, makes it owner-only and renames it to `target` at once. */
    private static void moveInto(Path fresh, Path target, byte[] bytes) throws IOException {
        try {
            Files.write(fresh, bytes);
            if (isPosix(fresh)) {
                Files.setPosixFilePermissions(fresh, PosixFilePermissions.fromString("r-x------"));
            }
            try {
                Files.move(fresh, target, StandardCopyOption.ATOMIC_MOVE,
                        StandardCopyOption.REPLACE_EXISTING);
            } catch (IOException e) {
                throw new IOException("cannot replace " + target + ": " + hwGateKIoFailure.reason(e), e);
            }
        } finally {
            Files.deleteIfExists(fresh);
        }
    }

    private static boolean isPosix(Path path) {
        return path != null && path.getFileSystem().supportedFileAttributeViews().contains("posix");
    }

    private static String advice() {
        return "choose a private folder with -D" + DIR_PROPERTY + "=...";
    }

    /** The first 16 hex digits of the SHA-256 of `bytes`. */
    static String digest(byte[] bytes) {
        return hwGateKSha256.of(bytes).substring(0, 16);
    }
}
