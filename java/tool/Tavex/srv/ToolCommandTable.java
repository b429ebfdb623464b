// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * The tool's commands, one row each: name, usage lines, help, operands,
 * options and how the command is made of its checked operands. The tool's
 * help ({@link #USAGE}), each command's help and the manual page
 * (java/manual, ToolManual) are all made from this table, and the help text
 * is the one home of what the tool promises people: among it, each
 * command's exit statuses, which the code has from {@link ToolStatus}.
 * {@link ToolArguments} reads the command line against it.
 */
final class ToolCommandTable {

    private ToolCommandTable() {
    }

    /**
     * The program as it was started, as the usage lines name it: the
     * installed command says its name in the property hwgatek.program.
     */
    static final String PROGRAM = program(System.getProperty("hwgatek.program"));

    static String program(String property) {
        return property == null || property.trim().isEmpty() ? "java -jar hwgatek.jar" : property;
    }

    /** Makes a command of its checked operands and the reading options. */
    // The builders are anonymous classes, not lambdas: the first lambda a JVM
    // meets costs it some 25 ms of start (the invokedynamic machinery), a
    // third of what the command adds to the JVM's own start.
    interface Builder {
        ToolCommands.Command build(List<String> operands, boolean csv, Long interval, Long count,
                String usage) throws ToolArguments.BadArguments;
    }

    /** Makes a command of its checked operands and the values of its own options (by option name). */
    interface OwnOptionsBuilder {
        ToolCommands.Command build(List<String> operands, Map<String, String> options, String usage)
                throws ToolArguments.BadArguments;
    }

    /**
     * A command of the tool: its name, what follows the name in its usage
     * line (one line each), its lines in the tool's help, its own help, how
     * many operands it takes, whether it takes the reading options --csv,
     * --interval and --count, and how it is made. The tool's help, each
     * command's help and the manual page are all made from these.
     */
    static final class CommandRow {
        final String name;
        final String[] synopsis;
        final String[] summary;
        final String[] help;
        final int minOperands;
        final int maxOperands;
        final boolean readings;
        final Builder builder;
        /** Options of this command alone, each taking a value ("--name VALUE" or "--name=VALUE"). */
        final List<String> ownOptions;
        final OwnOptionsBuilder ownOptionsBuilder;

        CommandRow(String name, String[] synopsis, String[] summary, String[] help, int minOperands,
                int maxOperands, boolean readings, Builder builder) {
            this(name, synopsis, summary, help, minOperands, maxOperands, readings, builder, new String[0], null);
        }

        /** A command with options of its own instead of the reading options. */
        CommandRow(String name, String[] synopsis, String[] summary, String[] help, int minOperands,
                int maxOperands, String[] ownOptions, OwnOptionsBuilder builder) {
            this(name, synopsis, summary, help, minOperands, maxOperands, false, null, ownOptions, builder);
        }

        private CommandRow(String name, String[] synopsis, String[] summary, String[] help, int minOperands,
                int maxOperands, boolean readings, Builder builder, String[] ownOptions,
                OwnOptionsBuilder ownOptionsBuilder) {
            this.name = name;
            this.synopsis = synopsis;
            this.summary = summary;
            this.help = help;
            this.minOperands = minOperands;
            this.maxOperands = maxOperands;
            this.readings = readings;
            this.builder = builder;
            this.ownOptions = Arrays.asList(ownOptions);
            this.ownOptionsBuilder = ownOptionsBuilder;
        }

        /** The usage line (its continuation under the first word after the name), then the help. */
        String usage() {
            String lead = "usage: " + PROGRAM + " " + name + " ";
            StringBuilder text = new StringBuilder(lead).append(synopsis[0]);
            for (int i = 1; i < synopsis.length; i++) {
                text.append('\n').append(spaces(lead.length())).append(synopsis[i]);
            }
            return text.append("\n\n").append(String.join("\n", help)).toString();
        }
    }

    static final CommandRow[] COMMANDS = {
        new CommandRow("inb", new String[] {"[-o FILE] PORT"},
            new String[] {
                "  inb PORT               read one byte from an I/O port, printed as 0xNN"},
            new String[] {
                "Reads one byte from the I/O port PORT (0..0xFFFF) and prints it as 0xNN, on",
                "standard output or into FILE.",
                "Numbers as in C: 0x1F hex, 017 octal (leading 0), 15 decimal.",
                "Exit status: 0 done, 1 the read failed or its output cannot be written,",
                "2 bad arguments, 141 the reader of the output pipe left."},
            1, 1, false,
            new Builder() {
                @Override
                public ToolCommands.Command build(List<String> operands, boolean csv, Long interval,
                        Long count, String usage) throws ToolArguments.BadArguments {
                    return ToolCommands.inb((int) ToolOperands.number(operands.get(0), "PORT", 0, ToolOperands.MAX_PORT, usage));
                }
            }),
        new CommandRow("outb", new String[] {"[-o FILE] PORT BYTE"},
            new String[] {
                "  outb PORT BYTE         write one byte (-128..255) to an I/O port"},
            new String[] {
                "Writes BYTE (-128..255; -1 is 0xFF) to the I/O port PORT (0..0xFFFF).",
                "Prints nothing when the write succeeds (FILE is left empty).",
                "Numbers as in C: 0x1F hex, 017 octal (leading 0), 15 decimal.",
                "Exit status: 0 done, 1 the write failed, 2 bad arguments."},
            2, 2, false,
            new Builder() {
                @Override
                public ToolCommands.Command build(List<String> operands, boolean csv, Long interval,
                        Long count, String usage) throws ToolArguments.BadArguments {
                    int port = (int) ToolOperands.number(operands.get(0), "PORT", 0, ToolOperands.MAX_PORT, usage);
                    return ToolCommands.outb(port, (byte) ToolOperands.number(operands.get(1), "BYTE", -128, 255, usage));
                }
            }),
        new CommandRow("q7460", new String[] {"[-o FILE] [--csv | --interval MS [--count N]]", "BASE [CHANNELS]"},
            new String[] {
                "  q7460 BASE [CHANNELS]  read channels of a Q7460 analog board"},
            new String[] {
                "Reads channels of the Q7460 analog board whose status register is the port",
                "BASE (0..0xFFFE; the control register is BASE+1) and prints each channel's",
                "reading in millivolts (-4998..4998).",
                "",
                "  CHANNELS           3, 0-15, 0,2,5 or a mix such as 0-3,8 (default: all 16)",
                "  --csv              print CSV (channel,mV) instead of a table",
                "  --interval MS      log: one timestamped CSV row (UTC time, then one column of",
                "                     millivolts per channel) every MS milliseconds, until Ctrl-C;",
                "                     a row that takes longer delays the next: no row is",
                "                     skipped, and rows read back to back may show one time",
                "  --count N          log N rows, then stop (alone: one row a second)",
                "  -o, --output FILE  write the table, CSV or log to FILE; standard output then",
                "                     carries only the native library's messages",
                "  -a, --append       with -o: add to FILE (a log that survives a restart); its",
                "                     header only into an empty file, a file with another",
                "                     header refused (status 2), a last row cut short cut off",
                "",
                "A channel that cannot be read is reported on stderr, with the reason: a",
                "transfer failed, the board stayed busy (time-out), or no board answers at",
                "BASE (its status register reads 0xFF). Its CSV or log cell is left empty and",
                "the exit status is 1. The library returns -1 for a failure as for -1 mV: a",
                "-1 is read once more, transfer by transfer, and shown only when every",
                "transfer succeeded. Ctrl-C stops within one channel's reading.",
                "Numbers as in C: 0x1F hex, 017 octal (leading 0), 15 decimal.",
                "Each row is written as soon as it is read; the first row that cannot be",
                "written ends the command (status 1), and a file keeps whole rows only. When",
                "the reader of the output pipe leaves ('... | head -5'), the tool ends at its",
                "next row, quietly, with status 141.",
                "Exit status: 0 done, 1 a reading or port operation failed or the output",
                "cannot be written, 2 bad arguments, 130 stopped by Ctrl-C, 141 the reader",
                "of the output pipe left."},
            1, 2, true,
            new Builder() {
                @Override
                public ToolCommands.Command build(List<String> operands, boolean csv, Long interval,
                        Long count, String usage) throws ToolArguments.BadArguments {
                    int base = (int) ToolOperands.number(operands.get(0), "BASE", 0, ToolOperands.MAX_PORT - 1, usage);
                    int[] channels = operands.size() > 1 ? ToolOperands.channels(operands.get(1), usage) : ToolOperands.allChannels();
                    long every = interval != null ? interval : count != null ? 1000 : 0;
                    if (every > 0) {
                        return ToolCommands.q7460Log(base, channels, every, count == null ? 0 : count);
                    }
                    return ToolCommands.q7460(base, channels, csv);
                }
            }),
        new CommandRow("check", new String[] {"[-o FILE]"},
            new String[] {
                "  check                  can this process reach the ports? the library loaded,",
                "                         and whether port access opens, or why not"},
            new String[] {
                "Tells whether this process can reach the I/O ports, and if not, why. Loads the",
                "native library, opens port access and closes it again (no port is read or",
                "written), and prints one fact a line:",
                "  platform        the JVM's operating system, architecture and width",
                "  java            the Java version and home",
                "  library         the place the library was found at, of those the loader",
                "                  tries in turn, or why it could not be loaded",
                "  library file    the file loaded",
                "  library sha256  its SHA-256",
                "  port access     ready, or not ready and why: no port device, no",
                "                  CAP_SYS_RAWIO, no permission to read and write the device,",
                "                  or a kernel in lockdown",
                "  lock            once port access opened: the lock between programs, its",
                "                  file, and whether it is free, held by another program, or",
                "                  why it cannot be had",
                "On Windows, opening does no device work: the check reports the library, and",
                "cannot tell whether the process may execute port instructions.",
                "Exit status: 0 port access opened and the lock can be had, 1 port access",
                "did not open, the lock cannot be had or the library cannot be loaded, 2 bad",
                "arguments."},
            0, 0, false,
            new Builder() {
                @Override
                public ToolCommands.Command build(List<String> operands, boolean csv, Long interval,
                        Long count, String usage) {
                    return new ToolCheck();
                }
            }),
        new CommandRow("serve", new String[] {"[--listen ADDRESS:PORT] [--deadline MS]", "BASE [CHANNELS]"},
            new String[] {
                "  serve BASE [CHANNELS]  serve readings over HTTP for Prometheus to scrape"},
            new String[] {
                "Serves the channels of the Q7460 board at BASE as metrics over HTTP, for",
                "Prometheus to scrape: GET /metrics answers in Prometheus's text format",
                "(text/plain; version=0.0.4), and / is a page that links to it.",
                "",
                "  CHANNELS               as for q7460, each named once (default: all 16)",
                "  --listen ADDRESS:PORT  where to listen (default " + ToolServe.DEFAULT_LISTEN + ", this",
                "                         machine only); [::1]:PORT for IPv6; port 0 picks a free",
                "                         port. The address listened on is said on stderr.",
                "  --deadline MS          how long a scrape may read (default "
                        + ToolServe.DEFAULT_DEADLINE_MS + "): keep it",
                "                         under Prometheus's scrape_timeout (10 s)",
                "",
                "Each scrape reads the channels then, under the lock between programs, with",
                "the diagnosis of the q7460 command. The metrics:",
                "  hwgatek_q7460_millivolts{base=\"0x300\",channel=\"3\"}  the reading; a channel",
                "      that failed has no sample in that answer: no older value stands in",
                "  hwgatek_q7460_readings_taken_total{base,channel}  readings taken",
                "  hwgatek_q7460_readings_failed_total{base,channel,cause}  failed readings:",
                "      timeout, no_board, transfer (a port transfer failed), lock (another",
                "      program held the ports until the deadline), deadline (not begun before",
                "      the deadline), port_access (port access is not open)",
                "  hwgatek_port_access_open  1, or 0 with a label reason saying why not",
                "  hwgatek_scrape_duration_seconds  how long the readings took",
                "Port access opens at start; when it will not, the command serves anyway with",
                "hwgatek_port_access_open 0, and tries again at each scrape.",
                "",
                "Only GET and HEAD of /metrics and /: other paths are 404, other methods 405.",
                "Nothing over HTTP writes a port. A request not complete within "
                        + ToolServe.REQUEST_SECONDS + " s, or",
                "with a body, or with more than " + ToolServe.HEADERS + " headers, is dropped.",
                "",
                "Prometheus: a scrape job with the target ADDRESS:PORT (metrics_path is",
                "/metrics), e.g. static_configs: [{targets: ['pc1:9746']}]. The process holds",
                "port access: to be scraped from another machine, listen on an address the",
                "machine's firewall opens to the Prometheus server alone, or keep 127.0.0.1",
                "behind a reverse proxy that asks for authentication. Never a bare open port.",
                "",
                "It runs until stopped: Ctrl-C or SIGTERM closes port access.",
                "Exit status: 1 the address cannot be listened on or the lock between",
                "programs cannot be had, 2 bad arguments, 130 stopped by Ctrl-C, 143 stopped",
                "by SIGTERM."},
            1, 2, new String[] {"--listen", "--deadline"},
            new OwnOptionsBuilder() {
                @Override
                public ToolCommands.Command build(List<String> operands, Map<String, String> options,
                        String usage) throws ToolArguments.BadArguments {
                    int base = (int) ToolOperands.number(operands.get(0), "BASE", 0, ToolOperands.MAX_PORT - 1, usage);
                    int[] channels = operands.size() > 1 ? ToolOperands.channels(operands.get(1), usage) : ToolOperands.allChannels();
                    boolean[] named = new boolean[ToolOperands.CHANNELS];
                    for (int channel : channels) {
                        if (named[channel]) {
                            throw new ToolArguments.BadArguments("channel " + channel + " is named twice", usage);
                        }
                        named[channel] = true;
                    }
                    String deadline = options.get("--deadline");
                    return new ToolServe(base, channels,
                            ToolOperands.listenAddress(options.getOrDefault("--listen", ToolServe.DEFAULT_LISTEN), usage),
                            deadline == null ? ToolServe.DEFAULT_DEADLINE_MS
                                             : ToolOperands.number(deadline, "deadline", 1, Integer.MAX_VALUE, usage));
                }
            }),
    };

    /** What the tool's help says after the commands: what holds for all of them. */
    static final String[] GENERAL = {
        "Options of every command:",
        "  -o, --output FILE  write the readings to FILE (created or emptied) instead of",
        "                     standard output, which then carries only the native",
        "                     library's messages",
        "  -a, --append       with -o: add to the end of FILE (created if absent) instead",
        "                     of emptying it; a header goes in only when FILE is empty,",
        "                     a FILE beginning with another header is refused (status 2),",
        "                     and a last line cut short (a crash) is cut off first, with",
        "                     a line on standard error saying how many bytes went",
        "  --without-lock     go on when the lock between programs cannot be had (not",
        "                     when another program holds it: then the command waits);",
        "                     without it such a command stops before its first",
        "                     transfer with one line naming the lock file and the",
        "                     cause, and status 1",
        "  -h, --help         explain the command",
        "  --                 end of the options",
        "  --version          print the version and the SHA-256 of each native library",
        "                     in the jar",
        "",
        "Numbers as in C: 0x1F hex, 017 octal (leading 0), 15 decimal, an optional",
        "sign; ASCII digits only. 'COMMAND --help' explains one command.",
        "Readings are written line by line; the first line that cannot be written",
        "(a full disk, for instance) is reported and ends the command.",
        "Exit status: 0 done, 1 a port operation or reading failed or the output",
        "cannot be written, 2 bad arguments, 130 stopped by Ctrl-C, 141 the reader",
        "of the output pipe left (as in '... | head'; nothing is said).",
    };

    /**
     * The exit statuses in full, a row each (the status, what it means),
     * for the manual page's EXIT STATUS section; each command's help and
     * GENERAL say them in short.
     */
    static final String[][] EXIT_STATUSES = {
        {String.valueOf(ToolStatus.DONE), "Done."},
        {String.valueOf(ToolStatus.FAILED), "A port operation or reading failed, the output (standard output"
                + " or the -o file) cannot be written, or the library cannot be loaded."},
        {String.valueOf(ToolStatus.BAD_ARGUMENTS), "Bad arguments (usage on standard error, no port touched),"
                + " or -a onto a file that begins with another header (the file is left as it was)."},
        {String.valueOf(ToolStatus.INTERRUPTED), "Stopped by Ctrl-C, within one channel's reading, also while"
                + " the output is stalled (a reader that stopped reading); port access is closed. Standard"
                + " error then says \"" + ToolPortAccess.STOPPING + "\"; after that line at most one more"
                + " channel is begun."},
        {String.valueOf(ToolStatus.READER_LEFT), "The reader of the output pipe left; nothing is said."},
        {String.valueOf(ToolStatus.TERMINATED), "Stopped by SIGTERM, as by Ctrl-C."},
    };

    /** The tool's help: its usage lines, a line or two per command, then GENERAL. */
    static final String USAGE = toolUsage();

    private static String toolUsage() {
        List<String> lines = new ArrayList<String>();
        lines.add("usage: " + PROGRAM + " COMMAND [OPTIONS] ARGUMENTS");
        lines.add(spaces("usage: ".length()) + PROGRAM + " --version");
        lines.add("");
        for (CommandRow row : COMMANDS) {
            lines.addAll(Arrays.asList(row.summary));
        }
        lines.add("");
        lines.addAll(Arrays.asList(GENERAL));
        return String.join("\n", lines);
    }

    private static String spaces(int count) {
        char[] spaces = new char[count];
        Arrays.fill(spaces, ' ');
        return new String(spaces);
    }

    /** The command of that name, or null. */
    static CommandRow commandRow(String name) {
        for (CommandRow row : COMMANDS) {
            if (row.name.equals(name)) {
                return row;
            }
        }
        return null;
    }
}
