// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.nio.channels.OverlappingFileLockException;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;

/**
 * Why a load or an I/O operation failed, in words, for the library's
 * messages: file system exceptions often carry only the path as their
 * message, and some none at all. The loader, the cache and the owner probe
 * say which file failed ({@link #reason}); the lock's messages name the lock
 * file or folder themselves and take the words alone ({@link #reasonAlone}).
 */
final class hwGateKIoFailure {

    private hwGateKIoFailure() {
    }

    /** Why `e` happened, after the file (and the other file) it names: "FILE -> OTHER: why". */
    static String reason(Throwable e) {
        if (e instanceof FileSystemException) {
            FileSystemException failure = (FileSystemException) e;
            String file = failure.getFile();
            String other = failure.getOtherFile();
            return (file == null ? "" : file + (other == null ? "" : " -> " + other) + ": ")
                    + words(failure, "no such file or folder");
        }
        return message(e);
    }

    /**
     * Why `e` happened, without the file, for a message that names it
     * already. A missing file is said in the system's own words here, as the
     * lock's messages always said it.
     */
    static String reasonAlone(Throwable e) {
        if (e instanceof FileSystemException) {
            return words((FileSystemException) e, "no such file or directory");
        }
        return message(e);
    }

    /** The system's reason, or when it gave none, what the exception's type says. */
    private static String words(FileSystemException e, String missing) {
        String why = e.getReason();
        if (why != null && !why.isEmpty()) {
            return why;
        }
        return e instanceof AccessDeniedException ? "permission denied"
                : e instanceof NoSuchFileException ? missing
                : e instanceof FileAlreadyExistsException ? "already exists"
                : e instanceof NotDirectoryException ? "not a folder"
                : e instanceof DirectoryNotEmptyException ? "folder not empty"
                : e.getClass().getSimpleName();
    }

    private static String message(Throwable e) {
        if (e instanceof OverlappingFileLockException) {
            return "this JVM holds the file locked by other means";
        }
        String message = e.getMessage();
        return message == null || message.isEmpty() ? e.getClass().getSimpleName() : message;
    }
}
