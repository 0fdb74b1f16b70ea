#pragma once
// The application object of a test suite, as main() makes it: made in
// SetUpTestSuite and gone in TearDownTestSuite, before the process's static
// objects its documents notify on their way out.
#include <core/App.h>

#include <memory>

namespace suiteapp {

inline std::unique_ptr<CAppApp> &app()
{
    static std::unique_ptr<CAppApp> s;
    return s;
}

inline bool make()
{
    app() = std::make_unique<CAppApp>();
    if (!theApp().AppObject::InitInstance())
        return false;
    theApp().createDocTemplates();
    return true;
}

inline void drop()
{
    if (app())
        app()->closeDocuments();
    app().reset();
}

} // namespace suiteapp
