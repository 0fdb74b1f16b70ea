#pragma once
// The record handed to the workspace root's save operation. After a failed
// save the caller copies info and info2 into the FileWriteException it raises.
#include <zybase/String.h>
#include <zybase/Uuid.h>

namespace Zyv4m8p0i23502t0 {

struct ModelSaveRequest {
    ModelSaveRequest(const String &path, const String &second)
        : targetPath(path), secondText(second), id(Uuid::getNIL()), info(path), info2()
    {
    }

    String targetPath;
    // Meaning left to the save operation; all false except the second.
    bool flags[8] = {false, true, false, false, false, false, false, false};
    String secondText;
    Uuid id;
    String info;
    String info2;
};

} // namespace Zyv4m8p0i23502t0
