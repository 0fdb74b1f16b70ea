#pragma once
// A model context made current for one test, removed at its end.
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

struct ScopedContext {
    int id;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ModelContext> ctx;
    explicit ScopedContext(const char16_t *name = u"test")
        : id(Zyv4m8p0i23502t0::Models::instance()->newContext(name, true, true)),
          ctx(Zyv4m8p0i23502t0::Models::instance()->context(id))
    {
    }
    ~ScopedContext() { Zyv4m8p0i23502t0::Models::instance()->rmContext(id); }
};
