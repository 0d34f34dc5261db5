// Identity of graph objects.
#include "plugins/video/input/graph/com.h"

namespace graph {

bool IsSameObject(IUnknown* a, IUnknown* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    ComPtr<IUnknown> ua = Query<IUnknown>(a);
    ComPtr<IUnknown> ub = Query<IUnknown>(b);
    return ua && ub && ua.Get() == ub.Get();
}

} // namespace graph
