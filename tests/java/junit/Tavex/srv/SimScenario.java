// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.extension.AfterAllCallback;
import org.junit.jupiter.api.extension.BeforeAllCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * The simulator's scenario file of a test class that rewrites it between
 * runs (HWGATEK_SIM_SCENARIO, which CTest sets for such a class), and the
 * transfer log its scenarios name; removed after the class. A class without
 * the variable fails rather than skips.
 */
final class SimScenario implements BeforeAllCallback, AfterAllCallback {
    private final String logFolderPrefix;
    Path file;
    Path log;

    SimScenario(String logFolderPrefix) {
        this.logFolderPrefix = logFolderPrefix;
    }

    @Override
    public void beforeAll(ExtensionContext context) throws IOException {
        String path = System.getenv("HWGATEK_SIM_SCENARIO");
        if (path == null || path.isEmpty()) {
            throw new IllegalStateException("HWGATEK_SIM_SCENARIO is not set: run the tests through CTest");
        }
        file = Paths.get(path);
        // Not beside the scenario: the build tree may be a slow share (the emulated PC's).
        log = Files.createTempDirectory(logFolderPrefix).resolve("transfers.log");
    }

    @Override
    public void afterAll(ExtensionContext context) throws IOException {
        if (file != null) {
            Files.deleteIfExists(file);
            Files.deleteIfExists(log);
            Files.deleteIfExists(log.getParent());
        }
    }
}
