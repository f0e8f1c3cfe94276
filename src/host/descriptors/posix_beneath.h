// Opening paths beneath a folder, so that neither ".." nor a symlink leads
// out of it. For the host layer's own POSIX code.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "host/descriptors/unique_fd.h"

namespace vortim {

// Opens `relative` beneath the folder open as `folderFd`, as openat does with
// `flags` (O_CLOEXEC added) and `mode`. A path that a ".." or a symlink would
// lead out of fails with EXDEV; symlinks that stay inside are followed. Uses
// the kernel's openat2 and, where the kernel lacks it, openBeneathByWalk.
// Returns the descriptor, or -1 with errno set.
int openBeneath(int folderFd, const std::string& relative, int flags, mode_t mode = 0);

// openBeneath without the kernel's help: every part is opened with
// O_NOFOLLOW, so any symlink on the way fails with ELOOP, and ".." with EXDEV.
int openBeneathByWalk(int folderFd, const std::string& relative, int flags, mode_t mode = 0);

// The part of `hostPath` below `folder` ("." for the folder itself), or
// nullopt when it does not lie below it. Compares the texts only.
std::optional<std::string> pathBelow(const std::string& hostPath, const std::string& folder);

}  // namespace vortim
