#pragma once
// Plain grouping objects of the tree.
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class Folder : public Object {
    ZYLIB_CLASS(Folder)
public:
    Folder() = default;
    explicit Folder(const String &name) { setName(name); }
};

// The folder of the workspace's views.
class Views : public Folder {
    ZYLIB_CLASS(Views)
public:
    Views() { setName(u"Views"); }
};

} // namespace Zyv4m8p0i23502t0
