// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The manual page the build made (hwgatek.test.manual) says what the tool
 * prints: each command's usage line in its synopsis, each command's help and
 * what the tool's help says of all commands, line for line; the exit
 * statuses of the command table; and the usage line names the program as it
 * was started.
 */
class ManualTest {

    @TempDir
    Path dir;

    private ChildJvm jvm() {
        return new ChildJvm().option("-Dhwgatek.cache.dir=" + dir.resolve("cache"));
    }

    /** The page's lines as a reader sees them: no fonts, no escapes. */
    private static List<String> page() throws Exception {
        List<String> plain = new ArrayList<>();
        for (String line : Files.readAllLines(ChildJvm.built("manual"), StandardCharsets.UTF_8)) {
            plain.add(line.replace("\\fB", "").replace("\\fR", "").replace("\\&", "")
                    .replace("\\-", "-").replace("\\e", "\\"));
        }
        return plain;
    }

    private static String words(String text) {
        return text.trim().replaceAll("\\s+", " ");
    }

    @ParameterizedTest
    @ValueSource(strings = {"--help", "inb --help", "outb --help", "q7460 --help", "check --help"})
    void whatTheToolPrintsIsInTheManual(String command) throws Exception {
        ChildJvm.Result result = jvm().option("-Dhwgatek.program=hwgatek").runJar(command.split(" "));
        assertEquals(0, result.exit, result::toString);
        List<String> lines = result.outLines();
        List<String> page = page();
        int blank = lines.indexOf("");
        assertTrue(blank > 0, result::toString);
        // The usage line, continuation included, is a line of the synopsis;
        // the tool's own help goes on with a line a command, which the page's
        // sections of the commands say in full.
        int from = blank + 1;
        if (command.equals("--help")) {
            from = lines.subList(from, lines.size()).indexOf("") + from + 1;
        } else {
            String usage = words(String.join(" ", lines.subList(0, blank)).substring("usage: ".length()));
            assertTrue(page.stream().anyMatch(line -> words(line).equals(usage)), usage);
        }
        for (String line : lines.subList(from, lines.size())) {
            assertTrue(line.isEmpty() || page.contains(line), "not in the manual: " + line);
        }
        assertTrue(page.stream().noneMatch(line -> line.contains("java -jar hwgatek.jar")),
                "the manual documents the command hwgatek");
    }

    @ParameterizedTest(name = "[{index}] {0}")
    // Quoted where the leading spaces count.
    @CsvSource(delimiter = ';', value = {
        "''      ; --help       ; usage: java -jar hwgatek.jar COMMAND [OPTIONS] ARGUMENTS"
            + "; '       java -jar hwgatek.jar --version'",
        "hwgatek ; --help       ; usage: hwgatek COMMAND [OPTIONS] ARGUMENTS; '       hwgatek --version'",
        "hwgatek ; q7460 --help ; usage: hwgatek q7460 [-o FILE] [--csv | --interval MS [--count N]]"
            + "; '                     BASE [CHANNELS]'",
        "''      ; q7460 --help ; usage: java -jar hwgatek.jar q7460 [-o FILE] [--csv | --interval MS"
            + " [--count N]]; '                                   BASE [CHANNELS]'",
        "hwgatek ; check --bad  ; usage: hwgatek check [-o FILE];"})
    void theUsageLineNamesTheProgramAsStarted(String program, String command, String first, String second)
            throws Exception {
        ChildJvm jvm = jvm();
        if (!program.isEmpty()) {
            jvm.option("-Dhwgatek.program=" + program);
        }
        ChildJvm.Result result = jvm.runJar(command.split(" "));
        List<String> lines = ChildJvm.Result.lines(command.endsWith("--help") ? result.out
                : result.err.substring(result.err.indexOf('\n') + 1));
        assertEquals(first, lines.get(0), result::toString);
        assertEquals(second == null ? "" : second, lines.get(1), result::toString);
    }

    /** The page's EXIT STATUS section is the command table's, status by status, in order. */
    @Test
    void theExitStatusesAreTheCommandTables() throws Exception {
        List<String> page = page();
        int section = page.indexOf(".SH EXIT STATUS");
        int end = section + 1;
        while (end < page.size() && !page.get(end).startsWith(".SH ")) {
            end++;
        }
        assertTrue(section >= 0, "the page has an EXIT STATUS section");
        List<String> expected = new ArrayList<>();
        for (String[] status : ToolCommandTable.EXIT_STATUSES) {
            expected.add(".TP");
            expected.add(".B " + status[0]);
            expected.add(status[1]);
        }
        assertEquals(expected, page.subList(section + 1, end));
    }
}
