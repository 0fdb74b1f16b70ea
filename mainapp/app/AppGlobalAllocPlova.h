#pragma once
// The application's render lock for the whole application (record
// "AppGlobalAllocPlova", made by CAppApp::createGlobalAllocPlova): the
// framework's holder, known by the program's name.
#include <zy3d/GlobalAllocPlova.h>
#include <zylib/model/ClassDecl.h>

class AppGlobalAllocPlova : public Zy3dv4m8p0i23502t0::GlobalAllocPlova
{
    ZYLIB_CLASS(AppGlobalAllocPlova)
};
