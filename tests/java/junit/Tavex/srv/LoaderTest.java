// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Where Tavex.srv.hwGateK loads its library from: the property
 * hwgatek.library.path, then the prefix in hwgatek.library.prefix, then
 * java.library.path, then the copy bundled in the jar; and what it says when nothing loads or the JVM refuses native access.
 * Each case that loads runs in a JVM of its own.
 */
class LoaderTest {

    @TempDir
    Path dir;

    /** A copy of this word size's library in a folder of its own. */
    private Path copyOfLibrary(String folder) throws Exception {
        Path target = Files.createDirectories(dir.resolve(folder)).resolve("libhwGateK.so");
        return Files.copy(ChildJvm.built("library"), target, StandardCopyOption.REPLACE_EXISTING);
    }

    private ChildJvm.Result probe(String classPath, String... options) throws Exception {
        return new ChildJvm()
                .option("-Dhwgatek.cache.dir=" + dir.resolve("cache"))
                .option(options)
                .runClass(classPath, "Tavex.srv.LoadProbe");
    }

    private static String withJar() {
        return ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar");
    }

    /** The classes alone: no bundled library. */
    private static String withoutNatives() {
        return ChildJvm.built("testsJar") + ":" + ChildJvm.built("classesJar");
    }

    @Test
    void thePropertyComesFirstAsAFileOrAFolder() throws Exception {
        Path chosen = copyOfLibrary("chosen");
        String elsewhere = copyOfLibrary("elsewhere").getParent().toString();
        for (String property : Arrays.asList(chosen.toString(), chosen.getParent().toString())) {
            ChildJvm.Result result = probe(withJar(), "-Dhwgatek.library.path=" + property,
                    "-Djava.library.path=" + elsewhere);
            assertEquals(0, result.exit, result::toString);
            assertTrue(result.err.contains("loaded " + chosen), result::toString);
        }
    }

    @Test
    void javaLibraryPathComesBeforeTheBundledCopy() throws Exception {
        Path onPath = copyOfLibrary("onpath");
        ChildJvm.Result result = probe(withJar(), "-Djava.library.path=" + onPath.getParent());
        assertEquals(0, result.exit, result::toString);
        assertTrue(result.err.contains("loaded " + onPath), result::toString);
        assertTrue(!Files.exists(dir.resolve("cache")), "nothing extracted");
    }

    @Test
    void theBundledCopyIsExtractedPrivatelyAndReused() throws Exception {
        String folder = ChildJvm.is64Bit() ? "linux-x86-64" : "linux-x86";
        ChildJvm.Result first = probe(withJar(), "-Djava.library.path=" + dir.resolve("none"));
        assertEquals(0, first.exit, first::toString);
        Path cache = dir.resolve("cache");
        List<Path> copies;
        try (java.util.stream.Stream<Path> files = Files.walk(cache)) {
            copies = files.filter(Files::isRegularFile).collect(java.util.stream.Collectors.toList());
        }
        assertEquals(1, copies.size(), copies::toString);
        Path copy = copies.get(0);
        assertTrue(copy.getParent().getFileName().toString().startsWith(folder + "-"), copy::toString);
        assertTrue(first.err.contains("loaded " + copy), first::toString);
        assertEquals("rwx------", permissions(cache));
        assertEquals("rwx------", permissions(copy.getParent()));

        Object key = Files.readAttributes(copy, "unix:ino").get("ino");
        ChildJvm.Result second = probe(withJar(), "-Djava.library.path=" + dir.resolve("none"));
        assertEquals(0, second.exit, second::toString);
        assertEquals(key, Files.readAttributes(copy, "unix:ino").get("ino"), "the copy is reused");
    }

    /**
     * The prefix that the hwgatek command passes, laid out as the packages
     * lay out /usr: this width's library when it is installed there, before
     * java.library.path; else on to the next places (here the jar), also when
     * the other width's folder holds a library that would load; a file there
     * that does not load is an error, never a quiet fall-through.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "this width installed,            this,  0, installed",
        "only the other width installed,  other, 0, extracted",
        "nothing installed,               '',    0, extracted",
        "this width's file is no library, junk,  3, error"})
    void thePrefixGivesThisWidthsInstalledLibraryOrFallsThrough(String what, String layout, int exit,
            String outcome) throws Exception {
        String thisWidth = ChildJvm.is64Bit() ? "x86_64-linux-gnu" : "i386-linux-gnu";
        String otherWidth = ChildJvm.is64Bit() ? "i386-linux-gnu" : "x86_64-linux-gnu";
        Path prefix = Files.createDirectories(dir.resolve("prefix"));
        Path installed = prefix.resolve("lib/" + thisWidth + "/jni/libhwGateK.so");
        if (layout.equals("this") || layout.equals("other")) {
            Path target = prefix.resolve("lib/" + (layout.equals("this") ? thisWidth : otherWidth)
                    + "/jni/libhwGateK.so");
            Files.copy(ChildJvm.built("library"), Files.createDirectories(target.getParent()).resolve(
                    target.getFileName()));
        } else if (layout.equals("junk")) {
            Files.write(Files.createDirectories(installed.getParent()).resolve(installed.getFileName()),
                    "not a library".getBytes(java.nio.charset.StandardCharsets.US_ASCII));
        }
        ChildJvm.Result result = probe(withJar(), "-Dhwgatek.library.prefix=" + prefix,
                "-Djava.library.path=" + dir.resolve("none"));
        assertEquals(exit, result.exit, result::toString);
        if (outcome.equals("installed")) {
            assertTrue(result.err.contains("loaded " + installed), result::toString);
            assertTrue(!Files.exists(dir.resolve("cache")), "nothing extracted");
        } else if (outcome.equals("extracted")) {
            assertTrue(result.err.contains("loaded " + dir.resolve("cache")), result::toString);
        } else {
            assertTrue(result.err.contains("property hwgatek.library.prefix=" + prefix + ": " + installed
                    + ": cannot be loaded:"), result::toString);
            assertTrue(!Files.exists(dir.resolve("cache")), "nothing extracted");
        }
    }

    /**
     * A JVM that denies native access to code not allowed it (JDK 24 on,
     * --illegal-native-access=deny): java -jar runs the tool, its manifest
     * allowing the jar, without a warning; an application that has the jar
     * on its class path gets the load error naming the option to add.
     */
    @Test
    void aJvmDenyingNativeAccessRunsTheJarAndTellsClassPathCodeTheOption() throws Exception {
        assumeTrue(Runtime.version().feature() >= 24,
                "--illegal-native-access needs JDK 24 or later; this is " + Runtime.version());
        ChildJvm.Result tool = new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache"),
                "--illegal-native-access=deny", "-Djava.library.path=" + dir.resolve("none"))
                .runJar("check");
        assertEquals(0, tool.exit, tool::toString);
        assertEquals("", tool.err, tool::toString);
        assertTrue(tool.out.contains("port access: ready"), tool::toString);

        ChildJvm.Result application = probe(withJar(), "--illegal-native-access=deny",
                "-Djava.library.path=" + dir.resolve("none"));
        assertEquals(3, application.exit, application::toString);
        assertTrue(application.err.contains("this JVM refuses native access to code on the class path"),
                application::toString);
        assertTrue(application.err.contains("start java with --enable-native-access=ALL-UNNAMED"),
                application::toString);
    }

    @Test
    void whenNothingLoadsOneErrorListsEveryPlaceTried() throws Exception {
        ChildJvm.Result result = probe(withoutNatives(), "-Djava.library.path=" + dir.resolve("empty"));
        assertEquals(3, result.exit, result::toString);
        String expectedFolder = ChildJvm.is64Bit() ? "linux-x86-64" : "linux-x86";
        for (String part : Arrays.asList(
                "error: cannot load the native library hwGateK of Tavex.srv.hwGateK",
                "platform: os.name=Linux, os.arch=" + System.getProperty("os.arch") + ", "
                        + System.getProperty("sun.arch.data.model") + "-bit JVM (bundled folder "
                        + expectedFolder + ")",
                "file looked for: libhwGateK.so",
                "1. property hwgatek.library.path: not set",
                "2. property hwgatek.library.prefix: not set",
                "3. java.library.path=" + dir.resolve("empty") + ": no hwGateK in java.library.path",
                "4. bundled " + expectedFolder + "/libhwGateK.so: not in the jar",
                "the jar carries: no native library")) {
            assertTrue(result.err.contains(part), () -> "missing '" + part + "' in\n" + result);
        }
        // Each thing once: the JVM's own message repeats the search path.
        assertEquals(1, result.err.split(java.util.regex.Pattern.quote(dir.resolve("empty").toString()), -1)
                .length - 1, result::toString);
    }

    /**
     * JDK 24 and later may refuse System.load to code without native access
     * (IllegalCallerException); JDK 17 never does, so the refusal is
     * injected through the loader's seam. Wherever it comes, it ends the
     * load at once with the option to add, not as a place that failed.
     */
    @ParameterizedTest(name = "refused at {0}")
    @CsvSource({
        "the library path property, true,  1",
        "java.library.path,         false, 1",
        "the bundled copy,          false, 2"})
    void aRefusalOfNativeAccessNamesTheOptionThatAllowsIt(String where, boolean property, int calls)
            throws Exception {
        List<String> made = new java.util.ArrayList<>();
        IllegalCallerException refusal = new IllegalCallerException("native access denied");
        hwGateKLoader.Linker refusing = new hwGateKLoader.Linker() {
            @Override
            public void load(String path) {
                made.add("load " + path);
                throw refusal;
            }

            @Override
            public void loadLibrary(String name) {
                made.add("loadLibrary " + name);
                if (calls > 1) {
                    throw new UnsatisfiedLinkError("no hwGateK in java.library.path");
                }
                throw refusal;
            }
        };
        Path library = copyOfLibrary("chosen");
        String saved = System.getProperty("hwgatek.library.path");
        String savedCache = System.setProperty("hwgatek.cache.dir", dir.resolve("cache").toString());
        try {
            if (property) {
                System.setProperty("hwgatek.library.path", library.toString());
            } else {
                System.clearProperty("hwgatek.library.path");
            }
            UnsatisfiedLinkError error = org.junit.jupiter.api.Assertions.assertThrows(
                    UnsatisfiedLinkError.class, () -> hwGateKLoader.load(hwGateK.class, refusing));
            assertEquals("cannot load the native library hwGateK of Tavex.srv.hwGateK: this JVM refuses"
                    + " native access to code on the class path (native access denied); start java with"
                    + " --enable-native-access=ALL-UNNAMED, or give an executable jar's manifest the line"
                    + " Enable-Native-Access: ALL-UNNAMED", error.getMessage());
            assertTrue(error.getCause() == refusal);
            assertEquals(calls, made.size(), made::toString);
        } finally {
            restore("hwgatek.library.path", saved);
            restore("hwgatek.cache.dir", savedCache);
        }
        // On the module path the option names the module.
        assertEquals("java.base", hwGateKLoadFailure.moduleName(String.class));
        assertEquals(null, hwGateKLoadFailure.moduleName(hwGateK.class));
    }

    private static void restore(String name, String value) {
        if (value == null) {
            System.clearProperty(name);
        } else {
            System.setProperty(name, value);
        }
    }

    /**
     * A library path that is set but cannot be used is an error naming the
     * property and the reason, even though java.library.path and the jar
     * hold a library that would load.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "a missing file, typo/libhwGateK.so, no such file",
        "a folder without the library, empty, no libhwGateK.so in that folder",
        "a file that is not a library, junk/libhwGateK.so, cannot be loaded:"})
    void anUnusableLibraryPathIsAnError(String what, String setting, String reason) throws Exception {
        Files.createDirectories(dir.resolve("empty"));
        Files.write(Files.createDirectories(dir.resolve("junk")).resolve("libhwGateK.so"),
                "not a library".getBytes(java.nio.charset.StandardCharsets.US_ASCII));
        Path onPath = copyOfLibrary("onpath");
        String value = dir.resolve(setting).toString();
        ChildJvm.Result result = probe(withJar(), "-Dhwgatek.library.path=" + value,
                "-Djava.library.path=" + onPath.getParent());
        assertEquals(3, result.exit, result::toString);
        assertTrue(result.err.contains("property hwgatek.library.path=" + value + ": " + reason),
                result::toString);
        assertTrue(result.err.contains("set the property to the library file or a folder holding"
                + " it, or remove it"), result::toString);
        assertTrue(!result.err.contains("null"), result::toString);
        assertTrue(!Files.exists(dir.resolve("cache")), "nothing extracted");
    }

    @Test
    void anUnsafeCacheFolderIsRefusedWithTheReason() throws Exception {
        Path shared = Files.createDirectories(dir.resolve("shared"));
        Files.setPosixFilePermissions(shared,
                java.nio.file.attribute.PosixFilePermissions.fromString("rwxrwxrwx"));
        ChildJvm.Result result = new ChildJvm()
                .option("-Dhwgatek.cache.dir=" + shared, "-Djava.library.path=" + dir.resolve("none"))
                .runClass(withJar(), "Tavex.srv.LoadProbe");
        assertEquals(3, result.exit, result::toString);
        assertTrue(result.err.contains("cannot extract it: property hwgatek.cache.dir=" + shared + ": "
                + shared + " is writable by other users"), result::toString);
    }

    /** A jar that carries this system's library only for the other word size. */
    @ParameterizedTest(name = "{0} {1} JVM, jar with {2}")
    @CsvSource({
        "Windows 10, amd64, windows-x86, hwGateK.dll, 64-bit, 32-bit",
        "Linux, amd64, linux-x86, libhwGateK.so, 64-bit, 32-bit",
        "Linux, i386, linux-x86-64, libhwGateK.so, 32-bit, 64-bit"})
    void theErrorSaysWhichJvmTheBundledLibraryNeeds(String os, String arch, String folder,
            String file, String jvm, String needed) throws Exception {
        Path natives = Files.createDirectories(dir.resolve("natives").resolve(folder));
        Files.write(natives.resolve(file), new byte[] {0});
        ChildJvm.Result result = probe(withoutNatives() + ":" + dir.resolve("natives"),
                "-Dos.name=" + os, "-Dos.arch=" + arch, "-Dsun.arch.data.model=" + jvm.substring(0, 2),
                "-Djava.library.path=" + dir.resolve("empty"));
        assertEquals(3, result.exit, result::toString);
        assertTrue(result.err.contains("the jar carries: " + folder), result::toString);
        assertTrue(result.err.contains("this JVM is " + jvm + ", and the jar carries the "
                + os.split(" ")[0].toLowerCase() + " library only for " + needed + " JVMs ("
                + folder + "): run the program on a " + needed + " JVM"), result::toString);
    }

    @ParameterizedTest(name = "{0} {1}")
    @CsvSource({
        "Linux, amd64, 64, linux-x86-64, libhwGateK.so",
        "Linux, x86_64, 64, linux-x86-64, libhwGateK.so",
        "Linux, i386, 32, linux-x86, libhwGateK.so",
        "Linux, i686, 32, linux-x86, libhwGateK.so",
        "Windows 10, x86, 32, windows-x86, hwGateK.dll",
        "Windows Server 2008, amd64, 64, windows-x86-64, hwGateK.dll",
        "Linux, aarch64, 64, , libhwGateK.so"})
    void platformFolders(String os, String arch, String model, String folder, String file) {
        hwGateKJvmPlatform platform = new hwGateKJvmPlatform(os, arch, model);
        assertEquals(folder, platform.folder);
        assertEquals(file, platform.libraryFile);
        assertEquals(model, platform.dataModel);
    }

    @Test
    void noHintWhenTheJarHasNothingForThisSystem() {
        hwGateKJvmPlatform platform = new hwGateKJvmPlatform("Linux", "amd64", "64");
        assertEquals(null, hwGateKLoadFailure.bitnessHint(platform, Collections.singletonList("windows-x86")));
        assertEquals(null, hwGateKLoadFailure.bitnessHint(platform, Collections.singletonList("linux-x86-64")));
    }

    private static String permissions(Path path) throws Exception {
        return java.nio.file.attribute.PosixFilePermissions.toString(
                Files.getPosixFilePermissions(path, java.nio.file.LinkOption.NOFOLLOW_LINKS));
    }
}
