#pragma once
// Commands on the meshes and objects a 3-D view shows:
// "_3Mesh:Merge2" gathers the visible meshes that hang below a transform of
// a scan into one new mesh below the first such scan (merged on a thread of
// its own; a cancelled merge adds nothing), "_3MeshFit:MatchAll" meshes selected scan
// points, and "Object3d:Texture" opens the texture tool for the one
// selected object.
#include <zylib/command/Command.h>

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;

class Mesh3Command_Merge : public Zy::Command {
public:
    Mesh3Command_Merge(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Meshes scan points into a new mesh below their scan (a Transform "Mesh"
// holding the _3MeshFit, so that it can be merged later): the points of a
// point reference among the context objects, else the workspace's current
// 2-D point selection, else the whole of the one selected loaded scan.
class MeshFitCommand_MatchAll : public Zy::Command {
public:
    MeshFitCommand_MatchAll(const Zy::String &name, Zy::Module *module);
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
