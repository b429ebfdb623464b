// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.jar.JarFile;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The bundled library is extracted only below folders that no one but the
 * user and root can change: otherwise someone who can rename a folder on the
 * way could put a library of their own where the checked copy was, between
 * the check and the load, and have it run as root. Each case in a JVM of
 * its own, run as root or as a user of its own (uid 4242, through setpriv),
 * with XDG_CACHE_HOME, hwgatek.cache.dir or the home folder naming a folder
 * {x} prepared by root for another user (nobody, uid 65534). A loaded
 * library must have the jar's own bytes; a refused folder is named.
 */
class FoldersAboveTest {

    @TempDir
    Path dir;

    /** What a case prepares as {x}. */
    enum Setup {
        /** a folder of nobody's (rwxr-xr-x) */
        OTHERS_FOLDER,
        /** a folder of root's inside {dir}/open, which anyone may write (rwxrwxrwx) */
        BELOW_OPEN_FOLDER,
        /** a folder of root's that anyone may write, sticky (as /tmp) */
        STICKY_OF_ROOT,
        /** the same, nobody's */
        STICKY_OF_OTHER,
        /** the same, the user's own: only root's is trusted to be a shared folder like /tmp */
        STICKY_OF_USER,
        /** a symbolic link of nobody's to {target}, a folder of root's */
        LINK_OF_OTHER,
        /** a symbolic link of root's to {target}, a folder of nobody's */
        LINK_TO_OTHERS_FOLDER,
        /** a symbolic link of root's to {target}, a folder of root's */
        LINK_OF_ROOT
    }

    /** How {x} is named, and whether a home folder of the user's is there to fall back on. */
    enum Named {
        /** XDG_CACHE_HOME={x}; no home folder, and java.io.tmpdir cannot be used */
        XDG,
        /** XDG_CACHE_HOME={x}, and a home folder {home} of the user's */
        XDG_AND_HOME,
        /** -Dhwgatek.cache.dir={x}/hwgatek */
        PROPERTY,
        /** the home folder is {x}, XDG_CACHE_HOME is not set, and java.io.tmpdir cannot be used */
        HOME
    }

    @ParameterizedTest(name = "{0}: {1} as uid {2}")
    @CsvSource(delimiter = '|', value = {
        "OTHERS_FOLDER         | XDG          | 0    | XDG_CACHE_HOME={x} not used: {x} is owned by nobody"
            + " (uid 65534), not by root (uid 0), and cannot create {tmp}/hwgatek-0",
        "OTHERS_FOLDER         | XDG_AND_HOME | 0    | loaded {home}/.cache/hwgatek/linux-",
        "OTHERS_FOLDER         | PROPERTY     | 0    | property hwgatek.cache.dir={x}/hwgatek: {x}/hwgatek is"
            + " not safe: {x} is owned by nobody (uid 65534), not by root (uid 0); choose a private folder",
        "BELOW_OPEN_FOLDER     | XDG          | 0    | XDG_CACHE_HOME={x} not used: {dir}/open is writable by"
            + " other users (rwxrwxrwx)",
        "BELOW_OPEN_FOLDER     | HOME         | 0    | home folder {x} not used: {dir}/open is writable by"
            + " other users (rwxrwxrwx), and cannot create {tmp}/hwgatek-0",
        "BELOW_OPEN_FOLDER     | PROPERTY     | 0    | property hwgatek.cache.dir={x}/hwgatek: {x}/hwgatek is"
            + " not safe: {dir}/open is writable by other users (rwxrwxrwx)",
        "STICKY_OF_ROOT        | XDG          | 0    | loaded {x}/hwgatek/linux-",
        "STICKY_OF_ROOT        | PROPERTY     | 0    | loaded {x}/hwgatek/linux-",
        "STICKY_OF_ROOT        | XDG          | 4242 | loaded {x}/hwgatek/linux-",
        "STICKY_OF_OTHER       | XDG          | 0    | XDG_CACHE_HOME={x} not used: {x} is owned by nobody"
            + " (uid 65534), not by root (uid 0)",
        "STICKY_OF_OTHER       | PROPERTY     | 0    | property hwgatek.cache.dir={x}/hwgatek: {x}/hwgatek is"
            + " not safe: {x} is owned by nobody (uid 65534), not by root (uid 0)",
        "STICKY_OF_OTHER       | XDG          | 4242 | XDG_CACHE_HOME={x} not used: {x} is owned by nobody"
            + " (uid 65534), not by uid 4242 or root",
        "STICKY_OF_USER        | XDG          | 4242 | XDG_CACHE_HOME={x} not used: {x} is writable by other"
            + " users (rwxrwxrwt)",
        "LINK_OF_OTHER         | XDG          | 0    | XDG_CACHE_HOME={x} not used: {x}, a symbolic link, is"
            + " owned by nobody (uid 65534), not by root (uid 0)",
        "LINK_OF_OTHER         | HOME         | 0    | home folder {x} not used: {x}, a symbolic link, is"
            + " owned by nobody (uid 65534), not by root (uid 0)",
        "LINK_OF_OTHER         | PROPERTY     | 0    | property hwgatek.cache.dir={x}/hwgatek: {x}/hwgatek is"
            + " not safe: {x}, a symbolic link, is owned by nobody (uid 65534)",
        "LINK_TO_OTHERS_FOLDER | XDG          | 0    | XDG_CACHE_HOME={x} not used: {target} is owned by nobody"
            + " (uid 65534), not by root (uid 0)",
        "LINK_OF_ROOT          | XDG          | 0    | loaded {target}/hwgatek/linux-"})
    void theLibraryIsExtractedOnlyBelowFoldersNoOneElseCanChange(Setup setup, Named named, int uid,
            String expected) throws Exception {
        assumeTrue("root".equals(System.getProperty("user.name")), "needs root to give folders away");
        UserPrincipal nobody = dir.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
        UserPrincipal runner = dir.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(Integer.toString(uid));
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwx--x--x"));
        Path x = dir.resolve("x");
        Path target = dir.resolve("target");
        switch (setup) {
            case OTHERS_FOLDER:
                folder(x, "rwxr-xr-x", nobody);
                break;
            case BELOW_OPEN_FOLDER:
                folder(dir.resolve("open"), "rwxrwxrwx", null);
                x = folder(dir.resolve("open").resolve("x"), "rwx------", null);
                break;
            case STICKY_OF_ROOT:
                Files.setAttribute(folder(x, "rwxrwxrwx", null), "unix:mode", 01777);
                break;
            case STICKY_OF_OTHER:
                Files.setAttribute(folder(x, "rwxrwxrwx", nobody), "unix:mode", 01777);
                break;
            case STICKY_OF_USER:
                Files.setAttribute(folder(x, "rwxrwxrwx", runner), "unix:mode", 01777);
                break;
            case LINK_OF_OTHER:
                folder(target, "rwxr-xr-x", null);
                Files.createSymbolicLink(x, target);
                Files.getFileAttributeView(x, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                        .setOwner(nobody);
                break;
            case LINK_TO_OTHERS_FOLDER:
                folder(target, "rwxr-xr-x", nobody);
                Files.createSymbolicLink(x, target);
                break;
            case LINK_OF_ROOT:
                folder(target, "rwxr-xr-x", null);
                Files.createSymbolicLink(x, target);
                break;
        }
        Path home = folder(dir.resolve("home"), "rwx------", runner);
        // A java.io.tmpdir below a file: the last place to fall back on cannot be used.
        Path tmp = Files.write(dir.resolve("file"), new byte[0]).resolve("tmp");
        ChildJvm jvm = new ChildJvm()
                .env("XDG_CACHE_HOME", named == Named.XDG || named == Named.XDG_AND_HOME ? x.toString() : null)
                .option("-XX:-UsePerfData", "-Djava.io.tmpdir=" + tmp,
                        "-Duser.home=" + (named == Named.XDG_AND_HOME ? home : named == Named.HOME ? x
                                : Paths.get("/")),
                        "-Djava.library.path=" + dir.resolve("none"));
        if (uid != 0) {
            jvm.asUser(uid);
        }
        if (named == Named.PROPERTY) {
            jvm.option("-Dhwgatek.cache.dir=" + x.resolve("hwgatek"));
        }
        ChildJvm.Result result = jvm.runClass(ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar"),
                "Tavex.srv.LoadProbe");

        String line = expected.replace("{x}", x.toString()).replace("{dir}", dir.toString())
                .replace("{home}", home.toString()).replace("{target}", target.toString())
                .replace("{tmp}", tmp.toString());
        assertTrue(result.err.contains(line), result::toString);
        if (line.startsWith("loaded ")) {
            assertEquals(0, result.exit, result::toString);
            String loaded = result.errLines().stream().filter(l -> l.startsWith("loaded ")).findFirst()
                    .get().substring("loaded ".length());
            assertArrayEquals(bundledLibrary(), Files.readAllBytes(Paths.get(loaded)), loaded);
        } else {
            assertEquals(3, result.exit, result::toString);
            assertTrue(result.err.contains("4. bundled "), result::toString);
        }
    }

    /** Creates `folder` with this mode, and gives it to `owner` unless null. */
    private static Path folder(Path folder, String mode, UserPrincipal owner) throws Exception {
        Files.createDirectory(folder);
        Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString(mode));
        if (owner != null) {
            Files.setOwner(folder, owner);
        }
        return folder;
    }

    /** The bytes of this word size's library in the jar. */
    private static byte[] bundledLibrary() throws Exception {
        String folder = ChildJvm.is64Bit() ? "linux-x86-64" : "linux-x86";
        try (JarFile jar = new JarFile(ChildJvm.built("jar").toFile());
             InputStream in = jar.getInputStream(jar.getEntry(folder + "/libhwGateK.so"))) {
            java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
            byte[] buffer = new byte[65536];
            for (int n; (n = in.read(buffer)) > 0; ) {
                bytes.write(buffer, 0, n);
            }
            return bytes.toByteArray();
        }
    }
}
