// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.UnknownHostException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The values of operands and option values: numbers as C's {@code strtol}
 * with base 0 reads them (an optional {@code -} or {@code +}, then
 * {@code 0x} hex, a leading {@code 0} octal, decimal otherwise, ASCII digits
 * only; digits too many for any field are out of range, as strtol's ERANGE,
 * not "not a number"), channel lists and listen addresses. A value that
 * does not fit is a {@link ToolArguments.BadArguments} naming it.
 */
final class ToolOperands {

    static final int MAX_PORT = 0xFFFF;
    static final int CHANNELS = 16;

    private ToolOperands() {
    }

    /** A number as C reads it (sign, then 0x hex, leading 0 octal, else decimal), within [min, max]. */
    static long number(String text, String what, long min, long max, String usage)
            throws ToolArguments.BadArguments {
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
            throw new ToolArguments.BadArguments(what + " '" + text + "' is not a number", usage);
        }
        value = negative ? -value : value;
        if (value == TOO_LARGE || value == -TOO_LARGE || value < min || value > max) {
            throw new ToolArguments.BadArguments(what + " " + text + " is outside " + bound(min) + ".." + bound(max),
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
    static int[] channels(String text, String usage) throws ToolArguments.BadArguments {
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
                throw new ToolArguments.BadArguments("channel range '" + item + "' runs backwards", usage);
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
    static InetSocketAddress listenAddress(String text, String usage) throws ToolArguments.BadArguments {
        int colon = text.lastIndexOf(':');
        if (colon <= 0) {
            throw new ToolArguments.BadArguments("--listen '" + text + "' is not ADDRESS:PORT", usage);
        }
        String host = text.substring(0, colon);
        if (host.startsWith("[") && host.endsWith("]")) {
            host = host.substring(1, host.length() - 1);
        } else if (host.indexOf(':') >= 0) {
            throw new ToolArguments.BadArguments("--listen '" + text + "': an IPv6 address goes in brackets, [::1]:PORT",
                    usage);
        }
        int port = (int) number(text.substring(colon + 1), "port", 0, MAX_PORT, usage);
        if (host.isEmpty()) {
            throw new ToolArguments.BadArguments("--listen '" + text + "' has no address", usage);
        }
        try {
            return new InetSocketAddress(InetAddress.getByName(host), port);
        } catch (UnknownHostException | SecurityException e) {
            throw new ToolArguments.BadArguments("--listen: no address '" + host + "' (" + e.getMessage() + ")", usage);
        }
    }

    static int[] allChannels() {
        int[] channels = new int[CHANNELS];
        for (int i = 0; i < CHANNELS; i++) {
            channels[i] = i;
        }
        return channels;
    }
}
