#pragma once
// Commands on the meshes and objects a 3-D view shows:
// "_3Mesh:Merge2" gathers the visible meshes that hang below a transform of
// a scan into one new mesh below the first such scan (a cancelled merge
// keeps what was merged so far), and "Object3d:Texture" opens the texture
// tool for the one selected object.
#include <zylib/command/Command.h>

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;

class Mesh3Command_Merge : public Zy::Command {
public:
    Mesh3Command_Merge(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

class Object3Command_Texture : public Zy::Command {
public:
    Object3Command_Texture(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

} // namespace Commands
