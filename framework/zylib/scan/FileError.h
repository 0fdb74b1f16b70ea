#pragma once
// Errors of file readers, writers and importers (scan files, workspaces,
// imports). The code is the framework result code the callers turn into
// FileReadException / FileWriteException.
#include <zylib/model/ResultCodes.h>

#include <stdexcept>
#include <string>

namespace Zyv4m8p0i23502t0 {

namespace FileCode {
enum : int {
    Ok = 0,
    BadFormat = 11,                        // foreign, damaged or truncated content
    NoMemory = 12,                         // the data does not fit in memory
    CannotOpenRead = 13,                   // missing or unreadable file
    CannotOpenWrite = 14,                  // the file cannot be created or opened for writing
    WriteFailed = RC_WRITE_FAILED,         // a write, flush or rename failed (disk full, I/O error)
    NewerVersion = 19,                     // written by a newer program
    Cancelled = RC_CANCELLED,              // stopped by the user (not an error for the filter)
    InvalidArgument = RC_MISSING_ARGUMENT, // a caller passed something unusable
    NotImportable = 32,                    // no reader for this kind of file
};
}

class FileError : public std::runtime_error {
public:
    FileError(int code, const std::string &message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace Zyv4m8p0i23502t0
