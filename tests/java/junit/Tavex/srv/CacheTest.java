// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The private folder into which the bundled library is extracted: created
 * owner-only, reused when identical, replaced atomically when not, refused
 * when someone else could change what gets loaded.
 */
class CacheTest {

    static final byte[] LIBRARY = {0x7F, 'E', 'L', 'F', 1, 2, 3};

    @TempDir
    Path dir;
    Path root;
    String saved;

    @BeforeEach
    void chooseFolder() {
        root = dir.resolve("cache");
        saved = System.setProperty(hwGateKCache.DIR_PROPERTY, root.toString());
    }

    @AfterEach
    void restore() {
        if (saved == null) {
            System.clearProperty(hwGateKCache.DIR_PROPERTY);
        } else {
            System.setProperty(hwGateKCache.DIR_PROPERTY, saved);
        }
    }

    private Path extract() throws IOException {
        return hwGateKCache.extract("linux-x86", "libhwGateK.so", LIBRARY).toPath();
    }

    private static Object inode(Path file) throws IOException {
        return Files.readAttributes(file, "unix:ino", LinkOption.NOFOLLOW_LINKS).get("ino");
    }

    private static String mode(Path path) throws IOException {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(path, LinkOption.NOFOLLOW_LINKS));
    }

    @Test
    void aFreshCopyGoesIntoOwnerOnlyFolders() throws IOException {
        Path copy = extract();
        assertEquals(root.resolve("linux-x86-" + hwGateKCache.digest(LIBRARY)).resolve("libhwGateK.so"),
                copy);
        assertArrayEquals(LIBRARY, Files.readAllBytes(copy));
        assertEquals("rwx------", mode(root));
        assertEquals("rwx------", mode(copy.getParent()));
        assertEquals("r-x------", mode(copy));
    }

    @Test
    void anIdenticalCopyIsReusedAndADifferentOneReplaced() throws IOException {
        Path copy = extract();
        Object first = inode(copy);
        assertEquals(first, inode(extract()), "identical: reused");

        byte[] oneByteChanged = LIBRARY.clone();
        oneByteChanged[LIBRARY.length - 1] ^= 0x40;
        // Another length, and the same length with one byte changed.
        for (byte[] tampered : new byte[][] {{1, 2, 3}, oneByteChanged}) {
            Object before = inode(copy);
            Files.setPosixFilePermissions(copy, PosixFilePermissions.fromString("rw-------"));
            Files.write(copy, tampered);
            assertEquals(copy, extract());
            assertArrayEquals(LIBRARY, Files.readAllBytes(copy), "a copy of " + tampered.length + " bytes");
            assertNotEquals(before, inode(copy), "replaced by rename, not rewritten in place");
        }
    }

    @Test
    void aSymbolicLinkInPlaceOfTheCopyIsReplacedNotFollowed() throws IOException {
        Path copy = extract();
        Path elsewhere = Files.write(dir.resolve("elsewhere.so"), LIBRARY);
        Files.delete(copy);
        Files.createSymbolicLink(copy, elsewhere);
        extract();
        assertTrue(Files.isRegularFile(copy, LinkOption.NOFOLLOW_LINKS));
        assertArrayEquals(LIBRARY, Files.readAllBytes(elsewhere));
    }

    /**
     * A class loader that cannot share the extracted file gets a copy of its
     * own beside it: a new name each time, owner-only, and the copies that
     * earlier loads left behind are gone by the next one.
     */
    @Test
    void aClassLoadersOwnCopyIsPrivateAndDoesNotPileUp() throws IOException {
        Path shared = extract();
        Path folder = shared.getParent();
        Path unrelated = Files.write(folder.resolve("libhwGateK-notes.so"), new byte[] {1});
        Path first = loaderCopy();
        assertEquals(folder, first.getParent());
        assertTrue(first.getFileName().toString().matches("libhwGateK-[0-9]+\\.so"), first::toString);
        assertArrayEquals(LIBRARY, Files.readAllBytes(first));
        assertEquals("r-x------", mode(first));

        Path second = loaderCopy();
        assertNotEquals(first, second);
        assertTrue(!Files.exists(first), "a copy left behind is removed by the next");
        hwGateKCache.release(second.toFile());
        assertTrue(!Files.exists(second));
        try (java.util.stream.Stream<Path> left = Files.list(folder)) {
            assertEquals(java.util.Arrays.asList(unrelated, shared),
                    left.sorted().collect(java.util.stream.Collectors.toList()));
        }
    }

    private Path loaderCopy() throws IOException {
        return hwGateKCache.loaderCopy("linux-x86", "libhwGateK.so", LIBRARY).toPath();
    }

    @Test
    void foldersThatOthersControlAreRefused() throws IOException {
        Path target = Files.createDirectories(dir.resolve("target"));
        Files.createSymbolicLink(root, target);
        assertTrue(assertThrows(IOException.class, this::extract).getMessage()
                .contains(root + " is a symbolic link"));
        Files.delete(root);

        Files.write(root, new byte[0]);
        assertTrue(assertThrows(IOException.class, this::extract).getMessage()
                .contains(root + " is not a folder"));
        Files.delete(root);

        Files.createDirectory(root);
        // Writable by its group, or by others alone: the folder itself, and a folder above it.
        for (String mode : new String[] {"rwxrwxr-x", "rwx---rwx"}) {
            Files.setPosixFilePermissions(root, PosixFilePermissions.fromString(mode));
            assertEquals("property hwgatek.cache.dir=" + root + ": " + root + " is writable by other users ("
                    + mode + "); choose a private folder with -Dhwgatek.cache.dir=...",
                    assertThrows(IOException.class, this::extract).getMessage());
            // A class loader's own copy goes through the same checks.
            assertTrue(assertThrows(IOException.class, this::loaderCopy).getMessage()
                    .contains(root + " is writable by other users (" + mode + ")"), mode);

            Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwx------"));
            Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString(mode));
            String message = assertThrows(IOException.class, this::extract).getMessage();
            Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwx------"));
            assertEquals("property hwgatek.cache.dir=" + root + ": " + root + " is not safe: " + dir
                    + " is writable by other users (" + mode + "); choose a private folder with"
                    + " -Dhwgatek.cache.dir=...", message);
        }
        extract();
    }

    @Test
    void foldersOwnedBySomeoneElseAreRefused() throws IOException {
        assumeTrue("root".equals(System.getProperty("user.name")), "needs root to give files away");
        UserPrincipal nobody = dir.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName("nobody");
        Path version = Files.createDirectories(root).resolve("linux-x86-" + hwGateKCache.digest(LIBRARY));
        Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwx------"));
        Files.createDirectory(version);
        Files.setOwner(version, nobody);
        assertTrue(assertThrows(IOException.class, this::extract).getMessage()
                .contains(version + " is owned by nobody (uid 65534), not by root (uid 0)"));

        Files.setOwner(version, Files.getOwner(root));
        Files.setPosixFilePermissions(version, PosixFilePermissions.fromString("rwx------"));
        Path copy = extract();
        Files.setOwner(copy, nobody);
        Object planted = inode(copy);
        extract();
        assertEquals(Files.getOwner(root), Files.getOwner(copy), "a copy of another user is replaced");
        assertNotEquals(planted, inode(copy));

        Files.setOwner(root, nobody);
        assertTrue(assertThrows(IOException.class, this::extract).getMessage()
                .contains(root + " is owned by nobody"));
    }

    /**
     * Where a file system names owners only as principals (Windows, whose
     * folders have no POSIX permissions), the owner is still checked: the
     * same check, run here with principals instead of numeric ids.
     */
    @Test
    void foldersOfSomeoneElseAreRefusedWhenOwnersAreComparedAsPrincipals() throws IOException {
        assumeTrue("root".equals(System.getProperty("user.name")), "needs root to give files away");
        UserPrincipal nobody = dir.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName("nobody");
        hwGateKIdentity principals = hwGateKIdentity.byPrincipal(dir);
        Files.createDirectory(root);
        Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwx------"));
        hwGateKCache.ensurePrivateFolder(root, principals, false);

        Files.setOwner(root, nobody);
        assertTrue(assertThrows(IOException.class,
                () -> hwGateKCache.ensurePrivateFolder(root, principals, false)).getMessage()
                .contains(root + " is owned by nobody, not by root; choose a private folder"));
    }

    /** Reasons name what failed, never just a path or "null". */
    @Test
    void aFolderThatCannotBeCreatedIsExplained() throws IOException {
        Path file = Files.write(dir.resolve("file"), new byte[0]);
        System.setProperty(hwGateKCache.DIR_PROPERTY, file.resolve("cache").toString());
        IOException e = assertThrows(IOException.class, this::extract);
        assertEquals("property hwgatek.cache.dir=" + file.resolve("cache") + ": cannot create "
                + file.resolve("cache") + ": " + file + " is not a folder;"
                + " choose a private folder with -Dhwgatek.cache.dir=...",
                hwGateKIoFailure.reason(e));
    }
}
