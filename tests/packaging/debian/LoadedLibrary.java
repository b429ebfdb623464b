// SPDX-License-Identifier: Apache-2.0
import Tavex.srv.hwGateK;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.TreeSet;

/**
 * Opens port access through the class Tavex.srv.hwGateK, reads a port and
 * closes it, then prints each file named libhwGateK that is mapped into this
 * JVM, one a line: the copy the class loaded.
 */
public final class LoadedLibrary {

    private LoadedLibrary() {
    }

    public static void main(String[] args) throws IOException {
        int open = hwGateK.ioOpen();
        int read = hwGateK.ioReadPort(0x80);
        int close = hwGateK.ioClose();
        if (open != 0 || read < 0 || close != 0) {
            System.err.println("port calls failed: open " + open + ", read " + read + ", close " + close);
            System.exit(1);
        }
        TreeSet<String> mapped = new TreeSet<String>();
        for (String line : new String(Files.readAllBytes(Paths.get("/proc/self/maps")),
                StandardCharsets.UTF_8).split("\n")) {
            int slash = line.indexOf('/');
            if (slash >= 0 && line.endsWith("/libhwGateK.so")) {
                mapped.add(line.substring(slash));
            }
        }
        for (String path : mapped) {
            System.out.println("loaded " + path);
        }
    }
}
