// SPDX-License-Identifier: Apache-2.0
package Tavex.srv;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.Map;

/**
 * Whether a folder's path is safe for this process: whether anyone but this
 * user and root can change what the path leads to. Checking a file's bytes
 * and then loading it by its path is only sound when no one else can rename
 * a folder on the way and put another in its place between the two.
 *
 * <p>Every folder from "/" down is checked as it is reached: it must belong
 * to this user or root, and be writable by neither its group nor others,
 * unless it is sticky and root's (as /tmp: others cannot rename what is not
 * theirs). A symbolic link on the way must belong to this user or root too,
 * and is followed, its target checked the same way. The walk stops at the
 * first name that does not exist (what is missing is created by this
 * process) or that is neither a folder nor a link (creating below it fails
 * and says so). Without numeric owners (Windows) nothing is checked here.
 */
final class hwGateKSafePath {

    private static final LinkOption NOFOLLOW = LinkOption.NOFOLLOW_LINKS;

    private static final int TYPE = 0170000;
    private static final int FOLDER = 0040000;
    private static final int LINK = 0120000;
    private static final int STICKY = 01000;
    private static final int GROUP_OR_OTHERS_WRITE = 0022;

    /** As the kernel, which gives up after 40 links in one lookup. */
    private static final int MAX_LINKS = 40;

    private hwGateKSafePath() {
    }

    /** Null when `path` is safe for `me`, else what on it is not and why. */
    static String unsafe(Path path, hwGateKIdentity me) throws IOException {
        if (me.uid() == null) {
            return null;
        }
        Path absolute = path.toAbsolutePath();
        Path at = absolute.getRoot();
        String why = unsafeStep(at, me);
        if (why != null) {
            return why;
        }
        Deque<String> names = new ArrayDeque<String>();
        push(names, absolute);
        int links = 0;
        while (!names.isEmpty()) {
            String name = names.pop();
            if (name.equals(".")) {
                continue;
            }
            if (name.equals("..")) {
                at = at.getParent() == null ? at : at.getParent();
                continue;
            }
            Path next = at.resolve(name);
            Map<String, Object> attributes;
            Path target = null;
            try {
                attributes = Files.readAttributes(next, "unix:mode,uid", NOFOLLOW);
                if (((Integer) attributes.get("mode") & TYPE) == LINK) {
                    target = Files.readSymbolicLink(next);
                }
            } catch (NoSuchFileException e) {
                return null;
            } catch (IOException e) {
                // What cannot be looked at cannot be called safe.
                return "cannot check " + hwGateKIoFailure.reason(e);
            }
            why = unsafeStep(next, attributes, me);
            if (why != null) {
                return why;
            }
            int type = (Integer) attributes.get("mode") & TYPE;
            if (type == LINK) {
                if (++links > MAX_LINKS) {
                    return next + " leads through more than " + MAX_LINKS + " symbolic links";
                }
                push(names, target);
                if (target.isAbsolute()) {
                    at = target.getRoot();
                }
            } else if (type == FOLDER) {
                at = next;
            } else {
                return null;
            }
        }
        return null;
    }

    /** Puts the names of `path` in front of `names`, in their order. */
    private static void push(Deque<String> names, Path path) {
        for (int i = path.getNameCount() - 1; i >= 0; i--) {
            names.push(path.getName(i).toString());
        }
    }

    private static String unsafeStep(Path path, hwGateKIdentity me) throws IOException {
        return unsafeStep(path, Files.readAttributes(path, "unix:mode,uid", NOFOLLOW), me);
    }

    /** Why this one file on the way is not safe, or null. */
    private static String unsafeStep(Path path, Map<String, Object> attributes, hwGateKIdentity me)
            throws IOException {
        int mode = (Integer) attributes.get("mode");
        Object uid = attributes.get("uid");
        boolean root = Integer.valueOf(0).equals(uid);
        String what = (mode & TYPE) == LINK ? path + ", a symbolic link," : path.toString();
        if (!root && !uid.equals(me.uid())) {
            return what + " is owned by " + me.describeOwner(path) + ", not by "
                    + (Integer.valueOf(0).equals(me.uid()) ? me.describe() : me.describe() + " or root");
        }
        if ((mode & TYPE) == FOLDER && (mode & GROUP_OR_OTHERS_WRITE) != 0
                && !(root && (mode & STICKY) != 0)) {
            return what + " is writable by other users (" + permissions(mode) + ")";
        }
        return null;
    }

    /** "rwxrwxrwt": the permission bits as ls shows them, the sticky bit included. */
    static String permissions(int mode) {
        StringBuilder text = new StringBuilder();
        String letters = "rwxrwxrwx";
        for (int i = 0; i < 9; i++) {
            text.append((mode & (0400 >> i)) != 0 ? letters.charAt(i) : '-');
        }
        if ((mode & STICKY) != 0) {
            text.setCharAt(8, (mode & 0001) != 0 ? 't' : 'T');
        }
        return text.toString();
    }
}
