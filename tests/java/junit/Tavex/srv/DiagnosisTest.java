// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.InputStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * hwGateKDiagnosis as an application asks it after ioOpen gave -1, for each
 * refusal the simulator can make (its open of /dev/port is what the JVM's
 * own open meets), a lockdown read from a file of the test's own, and a
 * refusal that has passed; and `check` in the same process, which must say
 * the same words.
 */
class DiagnosisTest {

    @TempDir
    Path dir;

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', nullValues = "-", value = {
        "no device                   | DEVICE=0            | -          | -                                | NO_DEVICE",
        "no device in this kernel    | FAULTS=open-enxio+  | -          | -                                | NO_DEVICE",
        "no permission on the device | FAULTS=open-eacces+ | -          | -                                | NO_PERMISSION",
        "no capability               | PRIVILEGED=0        | -sys_rawio | -                                | NO_CAPABILITY",
        "EPERM, capable, no lockdown | FAULTS=open-eperm+  | -          | [none] integrity confidentiality | NO_CAPABILITY",
        "EPERM, capable, state hid   | FAULTS=open-eperm+  | -          | -                                | OTHER",
        "lockdown                    | PRIVILEGED=0        | -          | none [integrity] confidentiality | LOCKDOWN",
        "lockdown, and no capability | PRIVILEGED=0        | -sys_rawio | none integrity [confidentiality] | LOCKDOWN",
        "no lockdown, no capability  | PRIVILEGED=0        | -sys_rawio | [none] integrity confidentiality | NO_CAPABILITY",
        "a refusal that passed       | FAULTS=open-eacces  | -          | -                                | OPENS"})
    void theReasonIsWhatTheOpenMeetsAndCheckSaysTheSame(String title, String setting, String dropped,
            String lockdown, String reason) throws Exception {
        assumeTrue(!title.contains("capable") || Boolean.TRUE.equals(hwGateKDiagnosis.hasRawIo()),
                "needs CAP_SYS_RAWIO (root)");
        Path library = ChildJvm.built("library").toRealPath();
        int equals = setting.indexOf('=');
        ChildJvm jvm = new ChildJvm().sim(setting.substring(0, equals), setting.substring(equals + 1))
                .option("-Dhwgatek.library.path=" + library);
        if (dropped != null) {
            assumeTrue(Files.isExecutable(Paths.get("/usr/bin/setpriv"))
                    && "root".equals(System.getProperty("user.name")), "needs root and util-linux setpriv");
            jvm.without(dropped);
        }
        if (lockdown != null) {
            jvm.option("-Dhwgatek.lockdown.file=" + Files.writeString(dir.resolve("lockdown"), lockdown + "\n"));
        }
        ChildJvm.Result probe = jvm.runClass(ChildJvm.built("testsJar") + ":" + ChildJvm.built("jar"),
                "Tavex.srv.DiagnosisProbe", "check");
        assertEquals(0, probe.exit, probe::toString);
        assertEquals("", probe.err);
        List<String> lines = probe.outLines();
        assertEquals(Arrays.asList("ioOpen: -1", "reason: " + reason), lines.subList(0, 2), probe::toString);
        assertEquals("library file: " + library, lines.get(3));
        String digest;
        try (InputStream in = Files.newInputStream(library)) {
            digest = HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(in.readAllBytes()));
        }
        assertEquals("library sha256: " + digest, lines.get(4));
        assertTrue(lines.contains("library sha256: " + digest) && lines.lastIndexOf("library sha256: " + digest) > 4,
                probe::toString);

        // check, in the same process, says the same words; a refusal that
        // passed is gone by then, and check finds port access ready.
        String message = lines.get(2).substring("message: ".length());
        boolean passed = reason.equals("OPENS");
        if (passed) {
            // Port access opened, so check goes on to the lock between programs: free here.
            String lock = lines.remove(lines.size() - 2);
            assertTrue(lock.startsWith("lock: ") && lock.endsWith(": free (taken and let go)"), probe::toString);
        }
        assertEquals(Arrays.asList(passed
                        ? "port access: ready: ioOpen opened /dev/port and ioClose closed it (no port read or written)"
                        : "port access: not ready: ioOpen returned -1: " + message,
                "check: exit " + (passed ? 0 : 1)),
                lines.subList(lines.size() - 2, lines.size()), probe::toString);
    }

    /**
     * What neither the simulator nor the emulated PC can make: an error in
     * another language, capabilities or lockdown that cannot be read. The
     * facts decide where the words cannot, and nothing unknown is claimed.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', nullValues = "-", value = {
        "EPERM, nothing known                | Operation not permitted    | -               | -     | OTHER         | neither can be read here",
        "EPERM, capability held, state hid   | Operation not permitted    | -               | true  | OTHER         | although this process holds CAP_SYS_RAWIO",
        "EPERM, capability unknown, lockdown | Operation not permitted    | integrity       | -     | LOCKDOWN      | locked down (integrity)",
        "German EPERM, no capability         | Vorgang nicht zul\u00e4ssig | none            | false | NO_CAPABILITY | which this process lacks",
        "German EPERM, lockdown              | Vorgang nicht zul\u00e4ssig | confidentiality | true  | LOCKDOWN      | locked down (confidentiality)",
        "ENXIO                               | No such device or address  | integrity       | false | NO_DEVICE     | there is no port device /dev/port",
        "EIO                                 | Input/output error         | none            | true  | OTHER         | failed: Input/output error"})
    void whereTheWordsFailTheFactsDecide(String title, String error, String lockdown, Boolean rawIo,
            String reason, String words) {
        hwGateKDiagnosis why = hwGateKDiagnosis.of(new FileSystemException("/dev/port", null, error), lockdown, rawIo);
        assertEquals(reason, why.reason().name(), why::toString);
        assertTrue(why.message().contains(words), why::toString);
    }
}
