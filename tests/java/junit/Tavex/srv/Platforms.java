// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;

/**
 * The platforms a jar may carry, as the build wrote them from its table
 * (hwgatek.test.platforms): each one's folder, library file, format (ELF32,
 * ELF64 or PE32) and machine field.
 */
final class Platforms {

    final String folder;
    final String library;
    final String format;
    final int machine;

    private Platforms(String[] fields) {
        folder = fields[0];
        library = fields[1];
        format = fields[2];
        machine = Integer.decode(fields[3]);
    }

    /** The library's name in the jar. */
    String entry() {
        return folder + "/" + library;
    }

    static List<Platforms> all() throws Exception {
        List<Platforms> all = new ArrayList<>();
        for (String line : Files.readAllLines(ChildJvm.built("platforms"), StandardCharsets.UTF_8)) {
            if (!line.isBlank()) {
                all.add(new Platforms(line.trim().split("\\s+")));
            }
        }
        return all;
    }
}
