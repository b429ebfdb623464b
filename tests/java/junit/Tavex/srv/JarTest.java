// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.DataInputStream;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.Enumeration;
import java.util.TreeSet;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

/**
 * What hwgatek.jar carries: the classes for Java 8 JVMs, the command line as
 * its Main-Class with native access enabled, and each bundled library built
 * for its platform folder.
 */
class JarTest {

    @Test
    void theJarCarriesJava8ClassesAndItsMainClass() throws Exception {
        try (JarFile jar = new JarFile(ChildJvm.built("jar").toFile())) {
            assertEquals("Tavex.srv.hwGateKTool",
                    jar.getManifest().getMainAttributes().getValue("Main-Class"));
            // java -jar loads the library without a warning on JDK 24 and later.
            assertEquals("ALL-UNNAMED",
                    jar.getManifest().getMainAttributes().getValue("Enable-Native-Access"));
            int classes = 0;
            for (Enumeration<JarEntry> entries = jar.entries(); entries.hasMoreElements(); ) {
                JarEntry entry = entries.nextElement();
                if (!entry.getName().endsWith(".class")) {
                    continue;
                }
                classes++;
                try (DataInputStream in = new DataInputStream(jar.getInputStream(entry))) {
                    assertEquals(0xCAFEBABE, in.readInt());
                    in.readUnsignedShort();
                    assertEquals(52, in.readUnsignedShort(), entry.getName() + ": class file of Java 8");
                }
            }
            assertNotNull(jar.getEntry("Tavex/srv/hwGateK.class"));
            assertTrue(classes > 0);
        }
    }

    @Test
    void eachBundledLibraryIsBuiltForItsFolder() throws Exception {
        try (JarFile jar = new JarFile(ChildJvm.built("jar").toFile())) {
            TreeSet<String> natives = new TreeSet<>();
            for (Enumeration<JarEntry> entries = jar.entries(); entries.hasMoreElements(); ) {
                String name = entries.nextElement().getName();
                if (!name.endsWith("/") && !name.startsWith("Tavex/") && !name.startsWith("META-INF/")) {
                    natives.add(name);
                }
            }
            for (Platforms platform : Platforms.all()) {
                String name = platform.entry();
                if (platform.format.equals("PE32") && !natives.contains(name)) {
                    continue; // bundled once that build exists
                }
                assertTrue(natives.remove(name), name + " is not in the jar");
                if (platform.format.startsWith("ELF")) {
                    // ELF class (1: 32-bit, 2: 64-bit), then the machine at 18.
                    byte[] elf = head(jar, name, 20);
                    byte elfClass = (byte) (platform.format.equals("ELF32") ? 1 : 2);
                    assertArrayEquals(new byte[] {0x7F, 'E', 'L', 'F', elfClass}, Arrays.copyOf(elf, 5), name);
                    assertEquals(platform.machine, ByteBuffer.wrap(elf, 18, 2).order(ByteOrder.LITTLE_ENDIAN)
                            .getShort() & 0xFFFF, name);
                } else {
                    // MZ, then at the offset stored at 0x3C: "PE\0\0" and the machine.
                    byte[] dos = head(jar, name, 0x40);
                    assertArrayEquals(new byte[] {'M', 'Z'}, Arrays.copyOf(dos, 2));
                    int pe = ByteBuffer.wrap(dos, 0x3C, 4).order(ByteOrder.LITTLE_ENDIAN).getInt();
                    byte[] header = head(jar, name, pe + 6);
                    assertArrayEquals(new byte[] {'P', 'E', 0, 0}, Arrays.copyOfRange(header, pe, pe + 4));
                    assertEquals(platform.machine, ByteBuffer.wrap(header, pe + 4, 2)
                            .order(ByteOrder.LITTLE_ENDIAN).getShort() & 0xFFFF, name);
                }
            }
            assertEquals("[]", natives.toString(), "natives of no platform");
        }
    }

    private static byte[] head(JarFile jar, String name, int length) throws Exception {
        try (InputStream in = jar.getInputStream(jar.getEntry(name))) {
            byte[] bytes = new byte[length];
            new DataInputStream(in).readFully(bytes);
            return bytes;
        }
    }
}
