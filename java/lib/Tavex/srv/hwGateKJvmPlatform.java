// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.File;
import java.util.Locale;

/**
 * This JVM's platform, as the jar's platform folders name it: the folder
 * whose library fits the JVM, the file name looked for, and where an
 * installation prefix holds that library. The folders themselves come from
 * the table of platforms ({@link hwGateKPlatforms}, made by the build).
 */
final class hwGateKJvmPlatform {

    /** The native library's name, as System.loadLibrary takes it. */
    static final String LIBRARY = "hwGateK";

    final String osName;
    final String osArch;
    final String dataModel;   // "32" or "64"
    final String os;          // "linux", "windows" or null
    final String folder;      // one of hwGateKPlatforms.BUNDLES, or null
    final String libraryFile; // the file name looked for

    hwGateKJvmPlatform(String osName, String osArch, String dataModelProperty) {
        this.osName = osName;
        this.osArch = osArch;
        String name = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        String cpu = null;
        if (arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x86-64")) {
            cpu = "x86-64";
        } else if (arch.equals("x86") || arch.matches("i[3-6]86")) {
            cpu = "x86";
        }
        if ("32".equals(dataModelProperty) || "64".equals(dataModelProperty)) {
            dataModel = dataModelProperty;
        } else {
            dataModel = arch.contains("64") ? "64" : "32";
        }
        os = name.startsWith("linux") ? "linux" : name.startsWith("windows") ? "windows" : null;
        folder = os != null && cpu != null ? os + "-" + cpu : null;
        libraryFile = "windows".equals(os) ? LIBRARY + ".dll"
                : "linux".equals(os) ? "lib" + LIBRARY + ".so" : System.mapLibraryName(LIBRARY);
    }

    static hwGateKJvmPlatform current() {
        return new hwGateKJvmPlatform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                System.getProperty("sun.arch.data.model"));
    }

    /**
     * Where a prefix holds this platform's installed library,
     * PREFIX/lib/TRIPLET/jni/FILE; null for a platform installed nowhere.
     */
    File installedUnder(String prefix) {
        for (String[] bundle : hwGateKPlatforms.BUNDLES) {
            if (bundle[0].equals(folder) && bundle.length > 2 && !bundle[2].equals("-")) {
                return new File(new File(new File(new File(prefix, "lib"), bundle[2]), "jni"),
                        libraryFile);
            }
        }
        return null;
    }

    /** The bundled library's resource name in the jar. */
    String resource() {
        return (folder == null ? "?" : folder) + "/" + libraryFile;
    }

    @Override
    public String toString() {
        return "os.name=" + osName + ", os.arch=" + osArch + ", " + dataModel + "-bit JVM"
                + (folder == null ? " (no bundled folder for this platform)"
                                  : " (bundled folder " + folder + ")");
    }
}
