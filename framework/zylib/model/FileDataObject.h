#pragma once
// Objects whose data lives in a file of their own and is loaded on demand
// (pictures). Opening one from the tree loads and shows it (action key 15)
// instead of opening a view of it.
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class FileDataObject : public Object {
    ZYLIB_CLASS(FileDataObject)
public:
    FileDataObject() = default;
    // The file the data is read from; empty when the data is kept inside
    // the workspace.
    virtual String getFilePath() const { return String(); }
    virtual bool isLoaded() const { return false; }
};

} // namespace Zyv4m8p0i23502t0
