// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

/**
 * What an application sees through hwGateKDiagnosis, started in a child JVM
 * (and in the emulated PC): ioOpen's result, then the reason and its words,
 * then the library file and its SHA-256, one a line. With the argument
 * "check", then what `hwgatek check` prints in the same process.
 */
public final class DiagnosisProbe {

    private DiagnosisProbe() {
    }

    public static void main(String[] args) {
        int result = hwGateK.ioOpen();
        if (result >= 0) {
            hwGateK.ioClose();
        }
        hwGateKDiagnosis why = hwGateKDiagnosis.portAccess();
        System.out.println("ioOpen: " + result);
        System.out.println("reason: " + why.reason());
        System.out.println("message: " + why.message());
        System.out.println("library file: " + hwGateKDiagnosis.libraryFile());
        System.out.println("library sha256: " + hwGateKDiagnosis.librarySha256());
        if (args.length > 0 && args[0].equals("check")) {
            ByteArrayOutputStream report = new ByteArrayOutputStream();
            int status = hwGateKTool.run(new String[] {"check"}, report, System.err);
            System.out.print(new String(report.toByteArray(), StandardCharsets.UTF_8));
            System.out.println("check: exit " + status);
        }
    }
}
