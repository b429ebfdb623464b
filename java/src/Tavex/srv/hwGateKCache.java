package Tavex.srv;

import java.io.File;
import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Arrays;
import java.util.EnumSet;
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
 * owner principals (Windows). This user is the owner of a file this process
 * has just created. Each bundled copy goes to a sub-folder named after its
 * platform and content digest, so different versions never replace each
 * other (a loaded Windows DLL cannot be replaced). An existing file there is
 * reused only if it is a regular file of this user with exactly the bundled
 * bytes; anything else is replaced atomically by a fresh copy.
 *
 * <p>The folder is the system property {@code hwgatek.cache.dir}, or by
 * default {@code $XDG_CACHE_HOME/hwgatek} or {@code ~/.cache/hwgatek} on
 * Linux and {@code %LOCALAPPDATA%\hwgatek} on Windows. Without a usable home
 * folder (none, or one that is not a folder of this user, as for a user with
 * no passwd entry) it is {@code hwgatek-<uid>} in {@code java.io.tmpdir}:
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
        Identity me = Identity.current();
        Root root = cacheRoot(me);
        ensurePrivateFolder(root.path, me, root.shared);
        Path folder = root.path.resolve(platformFolder + "-" + digest(bytes));
        ensurePrivateFolder(folder, me, false);
        Path target = folder.resolve(fileName);
        if (!isOwnCopy(target, bytes, me)) {
            replace(target, bytes);
            if (!isOwnCopy(target, bytes, me)) {
                throw new IOException(target + " changed while it was being extracted");
            }
        }
        return target.toFile();
    }

    /** The cache folder; `shared` when it lies in the shared temporary folder. */
    static final class Root {
        final Path path;
        final boolean shared;

        Root(Path path, boolean shared) {
            this.path = path;
            this.shared = shared;
        }
    }

    static Root cacheRoot(Identity me) throws IOException {
        String chosen = System.getProperty(DIR_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            return new Root(Paths.get(chosen).toAbsolutePath(), false);
        }
        boolean windows = System.getProperty("os.name", "").toLowerCase(Locale.ROOT).startsWith("windows");
        String base = windows ? System.getenv("LOCALAPPDATA") : System.getenv("XDG_CACHE_HOME");
        if (base != null && new File(base).isAbsolute()) {
            return new Root(Paths.get(base, "hwgatek"), false);
        }
        Path home = usableHome(me, windows);
        if (home != null) {
            return new Root(windows ? home.resolve("AppData").resolve("Local").resolve("hwgatek")
                                    : home.resolve(".cache").resolve("hwgatek"), false);
        }
        String tmp = System.getProperty("java.io.tmpdir");
        if (tmp == null || tmp.isEmpty()) {
            throw new IOException("no home folder and no java.io.tmpdir to extract into; " + advice());
        }
        return new Root(Paths.get(tmp, "hwgatek-" + me.idForName()).toAbsolutePath(), true);
    }

    /**
     * The home folder when it is an existing folder of this user: user.home,
     * or $HOME when the JVM knows no home (a user without a passwd entry).
     * "/" and folders of others (HOME=/ in a container) are not usable.
     */
    private static Path usableHome(Identity me, boolean windows) {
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

    /** Creates `folder` owner-only if missing; refuses one that is not private. */
    static void ensurePrivateFolder(Path folder, Identity me, boolean shared) throws IOException {
        if (!Files.exists(folder, NOFOLLOW)) {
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
                            + " is not a folder; " + advice(), raced);
                }
                // Another JVM created it at the same moment: checked below.
            } catch (IOException e) {
                throw new IOException("cannot create " + folder + ": " + reason(e) + "; " + advice(), e);
            }
        }
        if (Files.isSymbolicLink(folder)) {
            throw new IOException(folder + " is a symbolic link; " + advice());
        }
        if (!Files.isDirectory(folder, NOFOLLOW)) {
            throw new IOException(folder + " is not a folder; " + advice());
        }
        me.checkOwner(folder);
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

    /** True when `file` is a regular file of this user holding exactly `bytes`. */
    private static boolean isOwnCopy(Path file, byte[] bytes, Identity me) throws IOException {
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
        Path folder = target.getParent();
        Path fresh;
        try {
            fresh = Files.createTempFile(folder, "." + target.getFileName(), ".part");
        } catch (IOException e) {
            throw new IOException("cannot write in " + folder + ": " + reason(e), e);
        }
        try {
            Files.write(fresh, bytes);
            if (isPosix(fresh)) {
                Files.setPosixFilePermissions(fresh, PosixFilePermissions.fromString("r-x------"));
            }
            try {
                Files.move(fresh, target, StandardCopyOption.ATOMIC_MOVE,
                        StandardCopyOption.REPLACE_EXISTING);
            } catch (IOException e) {
                throw new IOException("cannot replace " + target + ": " + reason(e), e);
            }
        } finally {
            Files.deleteIfExists(fresh);
        }
    }

    /**
     * This process's user as the owner of files: a numeric user id where the
     * file system has them ("unix" attributes), else an owner principal.
     * Found as the owner of a file this process has just created, so that no
     * user name is needed (a user without a passwd entry has none).
     */
    static final class Identity {
        private final boolean numeric;
        private final Object self;
        private final Object alias;

        private Identity(boolean numeric, Object self, Object alias) {
            this.numeric = numeric;
            this.self = self;
            this.alias = alias;
        }

        private static Identity current;

        static synchronized Identity current() throws IOException {
            if (current == null) {
                Path probe = probeFile();
                try {
                    boolean numeric = probe.getFileSystem().supportedFileAttributeViews().contains("unix");
                    Object self = numeric ? uid(probe) : Files.getOwner(probe, NOFOLLOW);
                    current = new Identity(numeric, self, numeric ? null : principalByName());
                } finally {
                    Files.deleteIfExists(probe);
                }
            }
            return current;
        }

        /** Owners compared as principals, as where there are no numeric ids. */
        static Identity byPrincipal(Path where) throws IOException {
            Path probe = Files.createTempFile(where, ".hwgatek-owner", ".probe");
            try {
                return new Identity(false, Files.getOwner(probe, NOFOLLOW), null);
            } finally {
                Files.deleteIfExists(probe);
            }
        }

        private static Path probeFile() throws IOException {
            try {
                return Files.createTempFile(".hwgatek-owner", ".probe");
            } catch (IOException e) {
                throw new IOException("cannot tell this user's identity: cannot create a file in "
                        + "java.io.tmpdir (" + reason(e) + ")", e);
            }
        }

        /**
         * On Windows a file created by an elevated administrator belongs to
         * the Administrators group; folders created before, without
         * elevation, belong to the user, who is accepted as well.
         */
        private static UserPrincipal principalByName() {
            String name = System.getProperty("user.name");
            if (name == null || name.isEmpty() || name.equals("?")) {
                return null;
            }
            try {
                return FileSystems.getDefault().getUserPrincipalLookupService().lookupPrincipalByName(name);
            } catch (IOException | UnsupportedOperationException e) {
                return null;
            }
        }

        private static Object uid(Path path) throws IOException {
            return Files.getAttribute(path, "unix:uid", NOFOLLOW);
        }

        private Object ownerOf(Path path) throws IOException {
            return numeric ? uid(path) : Files.getOwner(path, NOFOLLOW);
        }

        boolean owns(Path path) throws IOException {
            Object owner = ownerOf(path);
            return owner.equals(self) || (alias != null && owner.equals(alias));
        }

        void checkOwner(Path path) throws IOException {
            if (!owns(path)) {
                throw new IOException(path + " is owned by " + describe(path, ownerOf(path))
                        + ", not by " + describe(null, self) + "; " + advice());
            }
        }

        /** A uid with its name where the system has one: "nobody (uid 65534)". */
        private String describe(Path path, Object owner) {
            if (!numeric) {
                return ((UserPrincipal) owner).getName();
            }
            String name = null;
            try {
                name = path != null ? Files.getOwner(path, NOFOLLOW).getName() : selfName();
            } catch (IOException e) {
                // the number alone
            }
            return name == null || name.equals(String.valueOf(owner)) ? "uid " + owner
                    : name + " (uid " + owner + ")";
        }

        private String selfName() throws IOException {
            Path probe = probeFile();
            try {
                return Files.getOwner(probe, NOFOLLOW).getName();
            } finally {
                Files.deleteIfExists(probe);
            }
        }

        /** What names this user in a folder name: the uid, else the user name. */
        String idForName() {
            if (numeric) {
                return String.valueOf(self);
            }
            String name = ((UserPrincipal) self).getName();
            return name.replaceAll("[^A-Za-z0-9._-]", "_");
        }
    }

    /**
     * Why an I/O operation failed, in words: file system exceptions often
     * carry only the path as their message, and some none at all.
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

    private static boolean isPosix(Path path) {
        return path != null && path.getFileSystem().supportedFileAttributeViews().contains("posix");
    }

    private static String advice() {
        return "choose a private folder with -D" + DIR_PROPERTY + "=...";
    }

    /** The first 16 hex digits of the SHA-256 of `bytes`. */
    static String digest(byte[] bytes) {
        try {
            byte[] hash = MessageDigest.getInstance("SHA-256").digest(bytes);
            StringBuilder hex = new StringBuilder();
            for (int i = 0; i < 8; i++) {
                hex.append(String.format("%02x", hash[i] & 0xFF));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every JVM has SHA-256", e);
        }
    }
}
