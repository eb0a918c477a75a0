// Paths as the program walks them: the one symlink walker with the rules the kernel keeps for
// sticky, world-writable folders (as /tmp), folders made and synced.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "fs/Status.h"

// The folder part of `path`: "." when it has none.
std::string DirectoryOf(const std::string& path);

// The file that `path` ends at, its symlinks followed by hand: `file` gets it. Only the last
// component's links are read, one readlink each. A link in a sticky, world-writable folder is
// followed only when it belongs to this user or to the folder's owner, the rule the kernel keeps
// with fs.protected_symlinks, whatever that setting says here: otherwise another user's link
// could send a save onto a victim's file. A path where nothing is ends there. `stop`, when
// given, is asked of each path on the way before its link is read: true ends the walk there,
// with `file` that path.
Status ResolveSymlinks(const std::string& path, std::string& file,
                       const std::function<bool(const std::string&)>& stop = {});

// Whether the kernel, keeping fs.protected_fifos and fs.protected_regular at their strictest,
// would let this user open the existing FIFO or regular file `file` (`info` its fstat) to write
// into it, as a shell's > does: anywhere but in a sticky, world-writable folder, and there only a
// file of this user or of the folder's owner. Anything else is no concern of the rule. The
// refusal names the file as `shown`.
Status MayWriteInto(const std::string& file, const struct stat& info, const std::string& shown);

// Makes `dir` and any missing parents with mode 0700. Something that is no directory in the way
// is left for the first file made in it to report.
Status MakeDirectories(const std::string& dir);

// Fsyncs the folder `directory`, so that a rename or a link in it survives a crash: through
// `fd` when it is open on that folder, or opened for the fsync.
Status SyncDirectory(const std::string& directory, int fd = -1);
