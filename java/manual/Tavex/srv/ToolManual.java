// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Writes the manual page of the hwgatek command from a template and the
 * tool's own help (ToolCommandTable), so that the two never say different
 * things: @SYNOPSIS@ becomes each command's usage line, @COMMANDS@ each
 * command's help, @GENERAL@ what the tool's help says of all commands,
 * @STATUS@ the exit statuses in full, and @VERSION@ the release. Run with the program name the page documents:
 *   java -Dhwgatek.program=hwgatek -cp ... Tavex.srv.ToolManual TEMPLATE VERSION OUTPUT
 */
final class ToolManual {

    private ToolManual() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 3) {
            System.err.println("usage: ToolManual TEMPLATE VERSION OUTPUT");
            System.exit(2);
        }
        String page = new String(Files.readAllBytes(Paths.get(args[0])), StandardCharsets.UTF_8)
                .replace("@VERSION@", args[1])
                .replace("@SYNOPSIS@\n", synopsis())
                .replace("@COMMANDS@\n", commands())
                .replace("@GENERAL@\n", preformatted(ToolCommandTable.GENERAL))
                .replace("@STATUS@\n", statuses());
        if (page.matches("(?s).*@[A-Z]+@.*")) {
            System.err.println("ToolManual: " + args[0] + " has a placeholder that is not known");
            System.exit(1);
        }
        Files.write(Paths.get(args[2]), page.getBytes(StandardCharsets.UTF_8));
    }

    /** Each command's usage line, its name in bold. */
    private static String synopsis() {
        List<String> lines = new ArrayList<String>();
        for (ToolCommandTable.CommandRow row : ToolCommandTable.COMMANDS) {
            lines.add("\\fB" + escape(ToolCommandTable.PROGRAM + " " + row.name) + "\\fR "
                    + escape(String.join(" ", row.synopsis)));
        }
        return ".nf\n" + String.join("\n", lines) + "\n.fi\n";
    }

    /** A subsection per command: its help as the tool prints it. */
    private static String commands() {
        StringBuilder text = new StringBuilder();
        for (ToolCommandTable.CommandRow row : ToolCommandTable.COMMANDS) {
            text.append(".SS ").append(escape(row.name)).append('\n').append(preformatted(row.help));
        }
        return text.toString();
    }

    /** A paragraph per exit status, the status in bold. */
    private static String statuses() {
        StringBuilder text = new StringBuilder();
        for (String[] status : ToolCommandTable.EXIT_STATUSES) {
            text.append(".TP\n.B ").append(status[0]).append('\n').append(escape(status[1])).append('\n');
        }
        return text.toString();
    }

    /** Lines kept as they are, in the tool's own layout. */
    private static String preformatted(String[] lines) {
        StringBuilder text = new StringBuilder(".nf\n");
        for (String line : lines) {
            text.append(line.startsWith(".") || line.startsWith("'") ? "\\&" : "").append(escape(line))
                    .append('\n');
        }
        return text.append(".fi\n").toString();
    }

    /** Text for roff: a backslash and a minus sign said as such. */
    static String escape(String text) {
        return text.replace("\\", "\\e").replace("-", "\\-");
    }
}
