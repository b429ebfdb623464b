// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Opens the lock file of {@link hwGateKLock} on Linux, so that only a
 * program that may use the ports can take the lock, and no other user can
 * occupy its path, hold or block it, or point root at another file.
 *
 * <p>The folder must be a folder (not a link) of root or of this process's
 * user that no one else may write; then nobody else can put anything at the
 * file's path, and what is checked by path stays so until it is opened. The
 * file must be a regular file (a FIFO would open without blocking) of root
 * or of this process's user, with no permission at all for other users: a
 * read lock needs only a descriptor open for reading. A missing folder (one
 * level) is made with mode 0755, a missing file with 0600; the umask can
 * only narrow them. Nothing is followed: not a link at the folder, not one
 * at the file.
 */
final class hwGateKLockFile {

    private static final LinkOption NOFOLLOW = LinkOption.NOFOLLOW_LINKS;

    private hwGateKLockFile() {
    }

    /** The lock file, checked and open for reading and writing. */
    static FileChannel open(Path path) {
        Path file = path.toAbsolutePath();
        Path folder = file.getParent();
        if (folder == null) {
            throw failure(path, "it has no folder");
        }
        int user = effectiveUser(path);
        folder(path, folder, user);
        PosixFileAttributes seen = attributes(path, file);
        if (seen == null) {
            try {
                return FileChannel.open(file, new HashSet<OpenOption>(Arrays.asList(StandardOpenOption.READ,
                        StandardOpenOption.WRITE, StandardOpenOption.CREATE_NEW, NOFOLLOW)),
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
            } catch (FileAlreadyExistsException raced) {
                seen = attributes(path, file);
            } catch (IOException e) {
                throw failure(path, hwGateKIoFailure.reasonAlone(e));
            }
            if (seen == null) {
                throw failure(path, "it was made and removed at once");
            }
        }
        check(path, file, seen, user);
        try {
            return FileChannel.open(file, StandardOpenOption.READ, StandardOpenOption.WRITE, NOFOLLOW);
        } catch (IOException e) {
            throw failure(path, hwGateKIoFailure.reasonAlone(e));
        }
    }

    /** The folder, made when missing, then checked. */
    private static void folder(Path path, Path folder, int user) {
        PosixFileAttributes seen = attributes(path, folder);
        if (seen == null) {
            try {
                Files.createDirectory(folder,
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwxr-xr-x")));
            } catch (FileAlreadyExistsException raced) {
                // Made by another program meanwhile: checked below like any other.
            } catch (IOException e) {
                throw failure(path, "cannot make the folder " + folder + ": "
                        + hwGateKIoFailure.reasonAlone(e));
            }
            seen = attributes(path, folder);
            if (seen == null) {
                throw failure(path, "the folder " + folder + " was made and removed at once");
            }
        }
        if (seen.isSymbolicLink()) {
            throw failure(path, "the folder " + folder + " is a symbolic link");
        }
        if (!seen.isDirectory()) {
            throw failure(path, folder + " is not a folder");
        }
        int owner = owner(path, folder);
        if (owner != 0 && owner != user) {
            throw failure(path, "the folder " + folder + " belongs to uid " + owner + ", not to root");
        }
        Set<PosixFilePermission> mode = seen.permissions();
        if (mode.contains(PosixFilePermission.GROUP_WRITE) || mode.contains(PosixFilePermission.OTHERS_WRITE)) {
            throw failure(path, "the folder " + folder + " is writable by other users (mode "
                    + PosixFilePermissions.toString(mode) + ")");
        }
    }

    private static void check(Path path, Path file, PosixFileAttributes seen, int user) {
        if (seen.isSymbolicLink()) {
            throw failure(path, "it is a symbolic link");
        }
        if (seen.isDirectory()) {
            throw failure(path, "it is a folder");
        }
        if (!seen.isRegularFile()) {
            throw failure(path, "it is not a regular file");
        }
        int owner = owner(path, file);
        if (owner != 0 && owner != user) {
            throw failure(path, "it belongs to uid " + owner + ", not to root");
        }
        Set<PosixFilePermission> mode = seen.permissions();
        if (mode.contains(PosixFilePermission.OTHERS_READ) || mode.contains(PosixFilePermission.OTHERS_WRITE)
                || mode.contains(PosixFilePermission.OTHERS_EXECUTE)) {
            throw failure(path, "other users may open it (mode " + PosixFilePermissions.toString(mode) + ")");
        }
    }

    /** What is at `at`, not following a link; null when nothing is. */
    private static PosixFileAttributes attributes(Path path, Path at) {
        try {
            return Files.readAttributes(at, PosixFileAttributes.class, NOFOLLOW);
        } catch (NoSuchFileException missing) {
            return null;
        } catch (IOException | RuntimeException e) {
            throw failure(path, "cannot look at " + at + ": " + hwGateKIoFailure.reasonAlone(e));
        }
    }

    private static int owner(Path path, Path at) {
        try {
            return (Integer) Files.getAttribute(at, "unix:uid", NOFOLLOW);
        } catch (IOException | RuntimeException e) {
            throw failure(path, "cannot tell the owner of " + at + ": " + hwGateKIoFailure.reasonAlone(e));
        }
    }

    /** This process's effective user id, from /proc/self/status. */
    private static int effectiveUser(Path path) {
        try {
            List<String> lines = Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.US_ASCII);
            for (String line : lines) {
                if (line.startsWith("Uid:")) {
                    return Integer.parseInt(line.substring(4).trim().split("\\s+")[1]);
                }
            }
        } catch (IOException | RuntimeException e) {
            throw failure(path, "cannot tell this process's user from /proc/self/status: "
                    + hwGateKIoFailure.reasonAlone(e));
        }
        throw failure(path, "cannot tell this process's user: no Uid line in /proc/self/status");
    }

    private static hwGateKLock.CannotLock failure(Path path, String cause) {
        return new hwGateKLock.CannotLock("cannot lock " + path + ": " + cause);
    }
}
