// A private folder for files that a library can only write to a path: made with mode 0700 in
// $TMPDIR (or /tmp), and removed with what was left in it when its owner goes.
#pragma once

#include <string>

#include "fs/Status.h"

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
