// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.util.ArrayList;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.UnknownHostException;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * The words of the command line: the command, its options and operands, the
 * numbers and channel lists among them. Everything is checked here, before
 * the native library is loaded, so that bad arguments never touch a port.
 *
 * <p>Options follow getopt: {@code -o FILE}, {@code -oFILE},
 * {@code --output FILE} or {@code --output=FILE}; {@code -a} or
 * {@code --append} (with -o: add to FILE); {@code --} ends the
 * options; a word starting with a dash and a digit is an operand (a negative
 * number). Numbers are read as C's {@code strtol} with base 0 reads them:
 * an optional {@code -} or {@code +}, then {@code 0x} hex, a leading
 * {@code 0} octal, decimal otherwise, ASCII digits only; digits too many for
 * any field are out of range, as strtol's ERANGE, not "not a number".
 */
final class ToolArguments {

    static final int MAX_PORT = 0xFFFF;
    static final int CHANNELS = 16;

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
                String usage) throws BadArguments;
    }

    /** Makes a command of its checked operands and the values of its own options (by option name). */
    interface OwnOptionsBuilder {
        ToolCommands.Command build(List<String> operands, Map<String, String> options, String usage)
                throws BadArguments;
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
                        Long count, String usage) throws BadArguments {
                    return ToolCommands.inb((int) number(operands.get(0), "PORT", 0, MAX_PORT, usage));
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
                        Long count, String usage) throws BadArguments {
                    int port = (int) number(operands.get(0), "PORT", 0, MAX_PORT, usage);
                    return ToolCommands.outb(port, (byte) number(operands.get(1), "BYTE", -128, 255, usage));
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
                        Long count, String usage) throws BadArguments {
                    int base = (int) number(operands.get(0), "BASE", 0, MAX_PORT - 1, usage);
                    int[] channels = operands.size() > 1 ? channels(operands.get(1), usage) : allChannels();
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
                "  library         how the library was found: the property",
                "                  hwgatek.library.path, the installed library of the prefix",
                "                  in hwgatek.library.prefix (the hwgatek command sets it),",
                "                  java.library.path, or extracted from the jar; or why it",
                "                  could not be loaded",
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
                        String usage) throws BadArguments {
                    int base = (int) number(operands.get(0), "BASE", 0, MAX_PORT - 1, usage);
                    int[] channels = operands.size() > 1 ? channels(operands.get(1), usage) : allChannels();
                    boolean[] named = new boolean[CHANNELS];
                    for (int channel : channels) {
                        if (named[channel]) {
                            throw new BadArguments("channel " + channel + " is named twice", usage);
                        }
                        named[channel] = true;
                    }
                    String deadline = options.get("--deadline");
                    return new ToolServe(base, channels,
                            listenAddress(options.getOrDefault("--listen", ToolServe.DEFAULT_LISTEN), usage),
                            deadline == null ? ToolServe.DEFAULT_DEADLINE_MS
                                             : number(deadline, "deadline", 1, Integer.MAX_VALUE, usage));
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

    private ToolArguments() {
    }

    /** Bad arguments, with the usage text of the command they were for. */
    static final class BadArguments extends Exception {
        private static final long serialVersionUID = 1L;
        final String usage;

        BadArguments(String message, String usage) {
            super(message);
            this.usage = usage;
        }
    }

    /** What the command line asks for: help, the version, or a command. */
    static final class Invocation {
        final String help;
        final boolean version;
        final ToolCommands.Command command;
        /** -o FILE, or null for standard output. */
        final String output;
        /** -a: FILE is added to, not emptied. */
        final boolean append;
        /** --without-lock: a lock between programs that cannot be had does not stop the command. */
        boolean withoutLock;

        private Invocation(String help, boolean version, ToolCommands.Command command, String output,
                boolean append) {
            this.help = help;
            this.version = version;
            this.command = command;
            this.output = output;
            this.append = append;
        }
    }

    /**
     * Reads the command line. {@code --help} or {@code --version} anywhere
     * before {@code --} wins over everything else on it, bad words included.
     */
    static Invocation parse(String[] args) throws BadArguments {
        if (args.length == 0) {
            throw new BadArguments(null, USAGE);
        }
        for (int i = 0; i < args.length && !args[i].equals("--"); i++) {
            if (isHelp(args[i])) {
                CommandRow row = i == 0 ? null : commandRow(args[0]);
                return new Invocation(row == null ? USAGE : row.usage(), false, null, null, false);
            }
            if (args[i].equals("--version")) {
                return new Invocation(null, true, null, null, false);
            }
        }
        String name = args[0];
        CommandRow row = commandRow(name);
        if (row == null) {
            throw new BadArguments("unknown command '" + name + "'", USAGE);
        }
        String usage = row.usage();
        List<String> operands = new ArrayList<String>();
        String output = null;
        boolean append = false;
        boolean csv = false;
        Long interval = null;
        Long count = null;
        boolean withoutLock = false;
        Map<String, String> own = new LinkedHashMap<String, String>();
        boolean options = true;
        for (int i = 1; i < args.length; i++) {
            String arg = args[i];
            if (!options || !arg.startsWith("-") || arg.equals("-") || looksNumeric(arg)) {
                operands.add(arg);
                continue;
            }
            if (arg.equals("--")) {
                options = false;
                continue;
            }
            if (arg.equals("--without-lock")) {
                withoutLock = true;
                continue;
            }
            String option = arg;
            String value = null;
            int equals = arg.indexOf('=');
            if (arg.startsWith("--") && equals > 0) {
                option = arg.substring(0, equals);
                value = arg.substring(equals + 1);
            } else if (arg.startsWith("-o") && !arg.startsWith("--")) {
                option = "-o";
                value = arg.length() > 2 ? arg.substring(2) : null;
            }
            if (option.equals("-o") || option.equals("--output")) {
                if (value == null && i + 1 < args.length) {
                    value = args[++i];
                }
                if (value == null || value.isEmpty()) {
                    throw new BadArguments(option + " needs a file name", usage);
                }
                output = value;
                continue;
            }
            if (option.equals("-a") || option.equals("--append")) {
                if (value != null) {
                    throw new BadArguments(option + " takes no value", usage);
                }
                append = true;
                continue;
            }
            if (row.ownOptions.contains(option)) {
                if (value == null) {
                    if (++i == args.length) {
                        throw new BadArguments(option + " needs a value", usage);
                    }
                    value = args[i];
                }
                own.put(option, value);
                continue;
            }
            boolean takesValue = option.equals("--interval") || option.equals("--count");
            if (!row.readings || !(takesValue || option.equals("--csv"))) {
                throw new BadArguments("unknown option '" + arg + "'", usage);
            }
            if (option.equals("--csv")) {
                if (value != null) {
                    throw new BadArguments("--csv takes no value", usage);
                }
                csv = true;
                continue;
            }
            if (value == null) {
                if (++i == args.length) {
                    throw new BadArguments(option + " needs a number", usage);
                }
                value = args[i];
            }
            long number = number(value, option.substring(2), 1, Integer.MAX_VALUE, usage);
            if (option.equals("--interval")) {
                interval = number;
            } else {
                count = number;
            }
        }
        if (csv && (interval != null || count != null)) {
            throw new BadArguments("--csv does not go with --interval or --count: the log is CSV"
                    + " already", usage);
        }
        if (append && (output == null || output.equals("-"))) {
            throw new BadArguments("-a, --append goes with -o FILE: it adds to FILE", usage);
        }
        expectOperands(operands, row.minOperands, row.maxOperands, usage);
        ToolCommands.Command command = row.ownOptionsBuilder != null
                ? row.ownOptionsBuilder.build(operands, own, usage)
                : row.builder.build(operands, csv, interval, count, usage);
        Invocation invocation = new Invocation(null, false, command, output, append);
        invocation.withoutLock = withoutLock;
        return invocation;
    }

    private static boolean isHelp(String arg) {
        return arg.equals("--help") || arg.equals("-h");
    }

    private static boolean looksNumeric(String arg) {
        return arg.length() > 1 && arg.charAt(1) >= '0' && arg.charAt(1) <= '9';
    }

    private static void expectOperands(List<String> operands, int min, int max, String usage)
            throws BadArguments {
        if (operands.size() < min) {
            throw new BadArguments("missing argument", usage);
        }
        if (operands.size() > max) {
            throw new BadArguments("unexpected argument '" + operands.get(max) + "'", usage);
        }
    }

    /** A number as C reads it (sign, then 0x hex, leading 0 octal, else decimal), within [min, max]. */
    static long number(String text, String what, long min, long max, String usage)
            throws BadArguments {
        boolean negative = text.startsWith("-");
        String digits = negative || text.startsWith("+") ? text.substring(1) : text;
        int radix = 10;
        if (digits.startsWith("0x") || digits.startsWith("0X")) {
            radix = 16;
            digits = digits.substring(2);
        } else if (digits.length() > 1 && digits.charAt(0) == '0') {
            radix = 8;
            digits = digits.substring(1);
        }
        long value = digitsValue(digits, radix);
        if (value == NOT_DIGITS) {
            throw new BadArguments(what + " '" + text + "' is not a number", usage);
        }
        value = negative ? -value : value;
        if (value == TOO_LARGE || value == -TOO_LARGE || value < min || value > max) {
            throw new BadArguments(what + " " + text + " is outside " + bound(min) + ".." + bound(max),
                    usage);
        }
        return value;
    }

    private static final long NOT_DIGITS = -1;
    /** Digits beyond every field; outside any [min, max] the tool asks for. */
    private static final long TOO_LARGE = Long.MAX_VALUE;

    /**
     * The value of ASCII digits in the radix; NOT_DIGITS when there are none
     * or when one is not a digit of the radix (Java would also take other
     * scripts' digits); TOO_LARGE when they do not fit in a long.
     */
    private static long digitsValue(String digits, int radix) {
        if (digits.isEmpty()) {
            return NOT_DIGITS;
        }
        long value = 0;
        for (int i = 0; i < digits.length(); i++) {
            char c = digits.charAt(i);
            int digit = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : Integer.MAX_VALUE;
            if (digit >= radix) {
                return NOT_DIGITS;
            }
            value = value > (TOO_LARGE - digit) / radix ? TOO_LARGE : value * radix + digit;
        }
        return value;
    }

    private static String bound(long value) {
        return value > 255 && value != Integer.MAX_VALUE ? String.format(Locale.ROOT, "0x%X", value)
                                                         : String.valueOf(value);
    }

    /** "3", "0-15", "0,2,5" or a mix; each channel 0..15. */
    static int[] channels(String text, String usage) throws BadArguments {
        List<Integer> list = new ArrayList<Integer>();
        for (String item : text.split(",", -1)) {
            int dash = item.indexOf('-', 1);
            if (dash < 0) {
                list.add((int) number(item, "channel", 0, CHANNELS - 1, usage));
                continue;
            }
            int first = (int) number(item.substring(0, dash), "channel", 0, CHANNELS - 1, usage);
            int last = (int) number(item.substring(dash + 1), "channel", 0, CHANNELS - 1, usage);
            if (last < first) {
                throw new BadArguments("channel range '" + item + "' runs backwards", usage);
            }
            for (int channel = first; channel <= last; channel++) {
                list.add(channel);
            }
        }
        int[] channels = new int[list.size()];
        for (int i = 0; i < channels.length; i++) {
            channels[i] = list.get(i);
        }
        return channels;
    }

    /**
     * ADDRESS:PORT, the address an IP address or a host name (resolved
     * now), an IPv6 address in brackets; PORT 0..65535, 0 for any free one.
     */
    static InetSocketAddress listenAddress(String text, String usage) throws BadArguments {
        int colon = text.lastIndexOf(':');
        if (colon <= 0) {
            throw new BadArguments("--listen '" + text + "' is not ADDRESS:PORT", usage);
        }
        String host = text.substring(0, colon);
        if (host.startsWith("[") && host.endsWith("]")) {
            host = host.substring(1, host.length() - 1);
        } else if (host.indexOf(':') >= 0) {
            throw new BadArguments("--listen '" + text + "': an IPv6 address goes in brackets, [::1]:PORT",
                    usage);
        }
        int port = (int) number(text.substring(colon + 1), "port", 0, MAX_PORT, usage);
        if (host.isEmpty()) {
            throw new BadArguments("--listen '" + text + "' has no address", usage);
        }
        try {
            return new InetSocketAddress(InetAddress.getByName(host), port);
        } catch (UnknownHostException | SecurityException e) {
            throw new BadArguments("--listen: no address '" + host + "' (" + e.getMessage() + ")", usage);
        }
    }

    private static int[] allChannels() {
        int[] channels = new int[CHANNELS];
        for (int i = 0; i < CHANNELS; i++) {
            channels[i] = i;
        }
        return channels;
    }
}
