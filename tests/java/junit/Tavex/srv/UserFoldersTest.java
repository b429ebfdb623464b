// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Where the bundled library goes for a user of its own (uid 4242, started
 * with setpriv), depending on the folders that user has. Each case in a JVM
 * of its own; a class apart from the loader's other cases, so that each
 * keeps its own time budget in the emulated PC.
 */
class UserFoldersTest {

    @TempDir
    Path dir;

    /** What a case of {@link #aUserLoadsTheBundledCopyFromTheFoldersItHas} prepares. */
    enum Folders {
        /** nothing: java.io.tmpdir is open to all and sticky, as /tmp */
        NONE,
        /** hwgatek.cache.dir names a private folder of the user's */
        OWN_CACHE,
        /** the same, and java.io.tmpdir does not exist */
        OWN_CACHE_NO_TMP,
        /** a home folder of the user's, and java.io.tmpdir read-only (555) */
        HOME_TMP_READ_ONLY,
        /** a read-only home folder of the user's (555) */
        HOME_READ_ONLY,
        /** both read-only */
        HOME_AND_TMP_READ_ONLY,
        /** hwgatek-UID in java.io.tmpdir exists and is root's */
        FALLBACK_OF_ROOT,
        /** hwgatek-UID exists, the user's, and open to others (755) */
        FALLBACK_OPEN,
        /** hwgatek-UID is a link to a folder of the user's */
        FALLBACK_LINK
    }

    /**
     * A user with no passwd entry (a container started with --user): the
     * JVM's user.name and user.home are "?". A cache folder of its own is
     * enough. Otherwise the library goes into the home folder when one is
     * there and writable, else into a private folder named by the uid under
     * java.io.tmpdir, which is refused when it is not private. Neither needs
     * java.io.tmpdir to be writable to tell who the user is.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "own cache folder                | OWN_CACHE              |        | loaded {cache}/linux-",
        "own cache folder, no tmpdir     | OWN_CACHE_NO_TMP       |        | loaded {cache}/linux-",
        "HOME=/                          | NONE                   | /      | loaded {fallback}/linux-",
        "no HOME                         | NONE                   |        | loaded {fallback}/linux-",
        "home folder, read-only tmpdir   | HOME_TMP_READ_ONLY     | {home} | loaded {home}/.cache/hwgatek/linux-",
        "read-only home folder           | HOME_READ_ONLY         | {home} | loaded {fallback}/linux-",
        "read-only home and tmpdir       | HOME_AND_TMP_READ_ONLY | {home} | cannot extract it: cannot create"
            + " {home}/.cache/hwgatek: {home}/.cache: permission denied, and cannot create {fallback}:"
            + " permission denied; choose a private folder with -Dhwgatek.cache.dir=...",
        "tmp folder of another user      | FALLBACK_OF_ROOT       | /      | {fallback} is owned by root (uid 0),"
            + " not by uid 4242",
        "tmp folder open to others       | FALLBACK_OPEN          | /      | {fallback} is open to other users"
            + " (rwxr-xr-x)",
        "tmp folder is a link            | FALLBACK_LINK          | /      | {fallback} is a symbolic link"})
    void aUserLoadsTheBundledCopyFromTheFoldersItHas(String what, Folders folders, String home,
            String expected) throws Exception {
        int uid = 4242;
        Path tmp = dir.resolve("tmp");
        Path cache = dir.resolve("cache");
        Path homeFolder = dir.resolve("home");
        Path fallback = tmp.resolve("hwgatek-" + uid);
        Files.createDirectories(tmp);
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwx--x--x"));
        Files.setAttribute(tmp, "unix:mode", 01777);
        java.nio.file.attribute.UserPrincipal user = dir.getFileSystem()
                .getUserPrincipalLookupService().lookupPrincipalByName(Integer.toString(uid));
        String tmpdir = (folders == Folders.OWN_CACHE_NO_TMP ? dir.resolve("missing") : tmp).toString();
        switch (folders) {
            case OWN_CACHE:
            case OWN_CACHE_NO_TMP:
                Files.createDirectory(cache);
                Files.setOwner(cache, user);
                Files.setPosixFilePermissions(cache, PosixFilePermissions.fromString("rwx------"));
                break;
            case HOME_TMP_READ_ONLY:
            case HOME_READ_ONLY:
            case HOME_AND_TMP_READ_ONLY:
                Files.createDirectory(homeFolder);
                Files.setOwner(homeFolder, user);
                Files.setPosixFilePermissions(homeFolder, PosixFilePermissions.fromString(
                        folders == Folders.HOME_TMP_READ_ONLY ? "rwx------" : "r-xr-xr-x"));
                if (folders != Folders.HOME_READ_ONLY) {
                    Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("r-xr-xr-x"));
                }
                break;
            case FALLBACK_OF_ROOT:
                Files.createDirectory(fallback, PosixFilePermissions.asFileAttribute(
                        PosixFilePermissions.fromString("rwx------")));
                break;
            case FALLBACK_OPEN:
                Files.createDirectory(fallback);
                Files.setOwner(fallback, user);
                Files.setPosixFilePermissions(fallback, PosixFilePermissions.fromString("rwxr-xr-x"));
                break;
            case FALLBACK_LINK:
                Path target = Files.createDirectory(tmp.resolve("elsewhere"));
                Files.setOwner(target, user);
                Files.createSymbolicLink(fallback, target);
                break;
            case NONE:
                break;
        }
        ChildJvm jvm = new ChildJvm().asUser(uid)
                .env("HOME", home == null ? null : home.replace("{home}", homeFolder.toString()))
                .env("XDG_CACHE_HOME", null)
                .option("-XX:-UsePerfData", "-Djava.io.tmpdir=" + tmpdir,
                        "-Djava.library.path=" + dir.resolve("none"));
        if (folders == Folders.OWN_CACHE || folders == Folders.OWN_CACHE_NO_TMP) {
            jvm.option("-Dhwgatek.cache.dir=" + cache);
        }
        ChildJvm.Result result = jvm.runClass(ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar"), "Tavex.srv.LoadProbe");
        String line = expected.replace("{cache}", cache.toString()).replace("{fallback}", fallback.toString())
                .replace("{home}", homeFolder.toString());
        assertTrue(result.err.contains(line), result::toString);
        assertTrue(!result.err.contains("null"), result::toString);
        if (line.startsWith("loaded")) {
            assertEquals(0, result.exit, result::toString);
            Path root = dir.getFileSystem().getPath(line.substring("loaded ".length(),
                    line.length() - "/linux-".length()));
            assertEquals("rwx------", permissions(root));
            assertEquals(uid, Files.getAttribute(root, "unix:uid", LinkOption.NOFOLLOW_LINKS));
        } else {
            assertEquals(3, result.exit, result::toString);
            assertTrue(result.err.contains("4. bundled "), result::toString);
        }
    }

    private static String permissions(Path path) throws Exception {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(path, LinkOption.NOFOLLOW_LINKS));
    }
}
