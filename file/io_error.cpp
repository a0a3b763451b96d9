/*
 * Turns an errno value into text that shows its code, a kind name and the system's message.
 * diagnostic takes the kind from kind_name and the message from strerror_r, then puts both into
 * one line. Neither function reads the global errno, so the caller must save the value before
 * another call changes it.
 */
#include "file/io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "model/debug.h"

namespace file::io_error {

// The answers are string literals, so the view stays valid for the whole run. Several codes may
// share a name, as EACCES and EPERM do, so a name cannot be turned back into its code.
std::string_view kind_name(int errnum) {
  switch (errnum) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EINTR: return "Interrupted";
    case EINVAL: return "InvalidInput";
    case EISDIR: return "IsADirectory";
    case ENOTDIR: return "NotADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOSPC: return "StorageFull";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case EROFS: return "ReadOnlyFilesystem";
    case EBUSY: return "ResourceBusy";
    case ETXTBSY: return "ExecutableFileBusy";
    case EXDEV: return "CrossesDevices";
    case EMLINK: return "TooManyLinks";
    case ENOMEM: return "OutOfMemory";
    case ENOSYS: return "Unsupported";
    case ESTALE: return "StaleNetworkFileHandle";
    case ETIMEDOUT: return "TimedOut";
    case EPIPE: return "BrokenPipe";
    case ESPIPE: return "NotSeekable";
    // On Linux EWOULDBLOCK is the same number, so a case of its own would be a duplicate label.
    case EAGAIN: return "WouldBlock";
    case EDEADLK: return "Deadlock";
    case E2BIG: return "ArgumentListTooLong";
    case ENOTCONN: return "NotConnected";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case ECONNABORTED: return "ConnectionAborted";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case EHOSTUNREACH: return "HostUnreachable";
    default: return "Uncategorized";
  }
}

std::string diagnostic(int errnum) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that need not be the buffer.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  // Doubled braces are how fmt prints a single one.
  return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", errnum, kind_name(errnum),
                     model::debug::quoted(message));
}

}  // namespace file::io_error
