// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The words of the command line, read against the command table
 * ({@link ToolCommandTable}): the command, its options and operands, their
 * values checked ({@link ToolOperands}) and the command made of them.
 * Everything is checked here, before the native library is loaded, so that
 * bad arguments never touch a port. What to run comes back as an
 * {@link Invocation}.
 *
 * <p>Options follow getopt: {@code -o FILE}, {@code -oFILE},
 * {@code --output FILE} or {@code --output=FILE}; {@code -a} or
 * {@code --append} (with -o: add to FILE); {@code --} ends the
 * options; a word starting with a dash and a digit is an operand (a negative
 * number).
 */
final class ToolArguments {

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
            throw new BadArguments(null, ToolCommandTable.USAGE);
        }
        for (int i = 0; i < args.length && !args[i].equals("--"); i++) {
            if (isHelp(args[i])) {
                ToolCommandTable.CommandRow row = i == 0 ? null : ToolCommandTable.commandRow(args[0]);
                return new Invocation(row == null ? ToolCommandTable.USAGE : row.usage(), false, null, null, false);
            }
            if (args[i].equals("--version")) {
                return new Invocation(null, true, null, null, false);
            }
        }
        String name = args[0];
        ToolCommandTable.CommandRow row = ToolCommandTable.commandRow(name);
        if (row == null) {
            throw new BadArguments("unknown command '" + name + "'", ToolCommandTable.USAGE);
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
            long number = ToolOperands.number(value, option.substring(2), 1, Integer.MAX_VALUE, usage);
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
}
