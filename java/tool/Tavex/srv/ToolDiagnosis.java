// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

/**
 * The tool's words for what went wrong at the ports: why port access did
 * not open (the library's {@link hwGateKDiagnosis}, which finds the
 * missing device, capability, permission or a kernel in lockdown), what a
 * failed transfer's result means, and why a Q7460 channel gave no reading.
 * Every command, {@code check} and {@code serve} included, says these
 * things in these words.
 */
final class ToolDiagnosis {

    /** A board that stayed busy past the library's quarter second. */
    static final String TIME_OUT = "time-out: the board stayed busy for a quarter second";

    private ToolDiagnosis() {
    }

    /** Why the port device would not open, in the words of hwGateKDiagnosis. */
    static String whyNotOpen() {
        return hwGateKDiagnosis.portAccess().message();
    }

    /** The line for an ioOpen that returned `result` (negative). */
    static String cannotOpen(int result) {
        return "cannot open port access (" + result + "): " + whyNotOpen();
    }

    /** What a negative result of ioReadPort or ioWritePort means. */
    static String transferFailure(int code) {
        switch (code) {
            case hwGateKResult.SEEK_FAILED:
                return "the port device could not be positioned at the port (-2)";
            case hwGateKResult.TRANSFER_FAILED:
                return "no byte was transferred (-3)";
            default:
                return "failed (" + code + ")";
        }
    }

    /** A reading cut short by the failed `transfer` (which one, where) that returned `code`. */
    static String readingFailed(String transfer, int code) {
        return "reading failed: " + transfer + ": " + transferFailure(code);
    }

    /** Nothing answers at the board's address: its status register floats. */
    static String noBoard(int base) {
        return "no board answers at " + ToolPortAccess.hex(base) + " (its status register reads 0xFF)";
    }
}
