// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.UserPrincipal;

/**
 * This process's user as the owner of files: a numeric user id where the
 * file system has them ("unix" attributes), else an owner principal. No
 * user name is needed (a user without a passwd entry has none). On Linux
 * it is the file system uid in /proc/self/status, the owner of every
 * file this process creates, so that no folder has to be writable to
 * learn it; elsewhere it is the owner of a file this process has just
 * created in java.io.tmpdir.
 */
final class hwGateKIdentity {

    private static final LinkOption NOFOLLOW = LinkOption.NOFOLLOW_LINKS;

    private final boolean numeric;
    private final Object self;
    private final Object alias;
    private final String selfName;

    private hwGateKIdentity(boolean numeric, Object self, Object alias, String selfName) {
        this.numeric = numeric;
        this.self = self;
        this.alias = alias;
        this.selfName = selfName;
    }

    private static hwGateKIdentity current;

    static synchronized hwGateKIdentity current() throws IOException {
        if (current == null) {
            Integer uid = processUid();
            if (uid != null) {
                current = new hwGateKIdentity(true, uid, null, nameOf(uid));
            } else {
                current = byProbe();
            }
        }
        return current;
    }

    /** The file system uid of this process, or null without /proc or "unix" attributes. */
    static Integer processUid() {
        if (!FileSystems.getDefault().supportedFileAttributeViews().contains("unix")) {
            return null;
        }
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status"),
                    StandardCharsets.ISO_8859_1)) {
                if (line.startsWith("Uid:")) {
                    // real, effective, saved, file system
                    String[] ids = line.substring(4).trim().split("\\s+");
                    return ids.length == 4 ? Integer.valueOf(ids[3]) : null;
                }
            }
        } catch (IOException | NumberFormatException e) {
            // no /proc: ask the file system
        }
        return null;
    }

    /** The name of `uid` where the system has one: the owner of /proc/self is this process's user. */
    private static String nameOf(Integer uid) {
        try {
            Path self = Paths.get("/proc/self");
            if (uid.equals(Files.getAttribute(self, "unix:uid"))) {
                return Files.getOwner(self).getName();
            }
        } catch (IOException | RuntimeException e) {
            // the number alone
        }
        return null;
    }

    private static hwGateKIdentity byProbe() throws IOException {
        Path probe;
        try {
            probe = Files.createTempFile(".hwgatek-owner", ".probe");
        } catch (IOException e) {
            throw new IOException("cannot tell this user's identity: cannot create a file in "
                    + "java.io.tmpdir (" + hwGateKIoFailure.reason(e) + ")", e);
        }
        try {
            boolean numeric = probe.getFileSystem().supportedFileAttributeViews().contains("unix");
            UserPrincipal owner = Files.getOwner(probe, NOFOLLOW);
            return new hwGateKIdentity(numeric, numeric ? uid(probe) : owner,
                    numeric ? null : principalByName(), owner.getName());
        } finally {
            Files.deleteIfExists(probe);
        }
    }

    /** Owners compared as principals, as where there are no numeric ids. */
    static hwGateKIdentity byPrincipal(Path where) throws IOException {
        Path probe = Files.createTempFile(where, ".hwgatek-owner", ".probe");
        try {
            UserPrincipal owner = Files.getOwner(probe, NOFOLLOW);
            return new hwGateKIdentity(false, owner, null, owner.getName());
        } finally {
            Files.deleteIfExists(probe);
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

    /** This user's numeric id, or null where owners are principals. */
    Integer uid() {
        return numeric ? (Integer) self : null;
    }

    boolean owns(Path path) throws IOException {
        Object owner = ownerOf(path);
        return owner.equals(self) || (alias != null && owner.equals(alias));
    }

    /** The owner of `path`, in words (see {@link #describe()}). */
    String describeOwner(Path path) throws IOException {
        return describe(path, ownerOf(path));
    }

    /** This user, in words: "nobody (uid 65534)", "uid 1234", or a principal's name. */
    String describe() {
        return describe(null, self);
    }

    /** A uid with its name where the system has one: "nobody (uid 65534)". */
    private String describe(Path path, Object owner) {
        if (!numeric) {
            return ((UserPrincipal) owner).getName();
        }
        String name = selfName;
        if (path != null) {
            try {
                name = Files.getOwner(path, NOFOLLOW).getName();
            } catch (IOException e) {
                name = null;
            }
        }
        return name == null || name.equals(String.valueOf(owner)) ? "uid " + owner
                : name + " (uid " + owner + ")";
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
