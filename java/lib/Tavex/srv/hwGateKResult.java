// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

/**
 * The negative results of the native methods, named as the native side
 * names them (kOpenFailed, kSeekFailed and kTransferFailed in
 * src/core/port_access.h, kNoReading in src/core/q7460.h). The Javadoc of
 * {@link hwGateK} gives users the same numbers.
 */
final class hwGateKResult {

    /** ioOpen: port access cannot be made ready. */
    static final int OPEN_FAILED = -1;
    /** ioReadPort, ioWritePort: positioning failed, port access closed included. */
    static final int SEEK_FAILED = -2;
    /** ioReadPort, ioWritePort: the transfer did not move exactly one byte. */
    static final int TRANSFER_FAILED = -3;
    /**
     * ioReadQ7460: a time-out or a failed transfer; also the reading of an
     * input just below 0 mV (a count of -1), which only a repeat can tell.
     */
    static final int NO_READING = -1;

    private hwGateKResult() {
    }
}
