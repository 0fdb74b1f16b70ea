#pragma once
// Who hears of the changes of a workspace's modified flag: the program shows
// the flag in its title, whatever part of the program or framework set it.
#include <functional>

namespace Zyv4m8p0i23502t0 {

class ModelContext;

// Called after a context's modified flag changed, on the thread that changed
// it, with no lock of the flag held. Null: nobody hears.
using ModifiedListener = std::function<void(ModelContext *)>;
void setModifiedListener(ModifiedListener listener);

} // namespace Zyv4m8p0i23502t0
