// A private folder for files that a library can only write to a path: made with mode 0700 in
// $TMPDIR (or /tmp), and removed with what was left in it when its owner goes. And standard
// error sent to a file for a while, for a library that writes its own messages there.
#pragma once

#include <string>

#include "fs/Status.h"
#include "fs/UniqueFd.h"

class TempFolder {
  public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { (void)Remove(); }

    // Makes the folder, "scoredex-XXXXXX" in $TMPDIR when that is set and not empty, in /tmp
    // otherwise.
    Status Make();
    // The folder's path; empty until Make went well, and again after Remove.
    const std::string& path() const { return path_; }
    // Removes the files in the folder (not folders below it) and the folder itself.
    Status Remove();

  private:
    std::string path_;
};

// While started, standard error goes to a new file (mode 0600); Stop, or the owner going, puts
// it back. What was written there stays in the file.
class StandardErrorCapture {
  public:
    StandardErrorCapture() = default;
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    ~StandardErrorCapture() { (void)Stop(); }

    // Sends standard error to the new file `path`.
    Status Start(const std::string& path);
    // Puts standard error back as it was before Start; nothing to do when it is.
    Status Stop();

  private:
    bool started_ = false;
    UniqueFd saved_;  // standard error as it was; not valid when it was closed
    std::string path_;
};
