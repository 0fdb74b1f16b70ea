#pragma once
// The overview map's commands: "OverView:CreateOverView" opens an overview of
// the active 3-D view; "Overview:SetNavigationMode#FollowMe/#Navigate",
// "Overview:SetCamDirMode#Top/#Left/#Right/#Back/#Front", "Overview:ShowGrid",
// "Overview:HideGrid" and "Overview:ViewAll" act on the active overview.
// "Grid3d:AttachToCamera" makes the grid of the active 3-D view follow its
// camera.
#include <zylib/command/Command.h>

#include <memory>

class CAppOverView;

namespace Zy3dv4m8p0i23502t0 {
class Camera;
}

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;
namespace Z3 = ::Zy3dv4m8p0i23502t0;

// A camera answered by a command (the camera is no model object).
class CameraResult : public Zy::BaseNode {
public:
    explicit CameraResult(std::shared_ptr<Z3::Camera> c) : camera(std::move(c)) {}
    std::shared_ptr<Z3::Camera> camera;
};

// The active viewer of the state when it is an overview, else null.
CAppOverView *activeOverview(Zy::StateContext *state);

class CreateCommand_OverView : public Zy::Command {
public:
    CreateCommand_OverView(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

class OverViewCommand_SetNavigationMode : public Zy::Command {
public:
    OverViewCommand_SetNavigationMode(const Zy::String &name, Zy::Module *module, int mode);
    // Enabled on an overview; no mark.
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    int value() const { return m_value; }

protected:
    int m_value;
};

class OverviewCommand_SetCamDirMode : public OverViewCommand_SetNavigationMode {
public:
    using OverViewCommand_SetNavigationMode::OverViewCommand_SetNavigationMode;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

class OverviewCommand_SwitchGrid : public Zy::Command {
public:
    OverviewCommand_SwitchGrid(const Zy::String &name, Zy::Module *module, bool show);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    bool m_show;
};

class OverviewCommand_ViewAll : public Zy::Command {
public:
    OverviewCommand_ViewAll(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Enabled on a 3-D viewer whose graph has a grid; the grid then follows the
// viewer's camera (centred under it, sized by what it sees).
class Grid3dCommand_AttachToCamera : public Zy::Command {
public:
    Grid3dCommand_AttachToCamera(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

} // namespace Commands
