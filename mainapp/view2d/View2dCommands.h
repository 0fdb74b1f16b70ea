#pragma once
// The commands of the 2-D views: zoom (out, 100 %, the zoom combo box of the
// 2-D toolbar), quarter turns, the tools (input modes) of the 2-D toolbar
// and how new selections combine with the current one. They act on the
// state context's active viewer when it is a 2-D view; asked from another
// thread, a view command is queued for the user-interface thread.
#include "input/InputModeCommands.h"
#include "view2d/App2dView.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <type_traits>

class QComboBox;
class CAppImageView;

namespace Commands {

// The zoom combo box's texts.
namespace ZoomText {
// "<percent>%" left-padded with blanks to at least 5 characters.
QString format(int percent);
// 800, 400, 200, 100, 50 and 25 %, formatted.
QStringList presets();
// The percent a typed text asks for: its leading integer (blanks before it
// allowed); `current` when it has none or the value lies outside 1..50000.
int parse(const QString &text, int current);
} // namespace ZoomText

// The zoom factor that fits `content` into `client`; 0 when either is empty
// (a selection without area or a picture without cells has nothing to fit).
double fitFactor(QSize client, QSizeF content);

// A viewer that is a CApp2dView (by its class record).
bool isApp2dView(const Zy::BaseViewer *viewer);
// The active viewer when it is a 2-D view.
CApp2dView *activeView2d(Zy::StateContext *state);
// Whether the 2-D tool `Handler` is taken by the 2-D view `viewer`: its own
// rule where it has one (the selection tools: scan views only), else any.
// A tool's command is grey where the view would not take the tool.
template <class Handler>
bool toolTakes(const Zy::BaseViewer *viewer)
{
    if constexpr (requires { Handler::takesViewer(viewer); })
        return Handler::takesViewer(viewer);
    else
        return true;
}

// Enabled exactly with an active 2-D view; input kind 38.
class View2dCommand : public Zy::Command {
public:
    explicit View2dCommand(const Zy::String &name);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
};

class View2dCommand_ZoomOut : public View2dCommand {
public:
    using View2dCommand::View2dCommand;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

class View2dCommand_Zoom100 : public View2dCommand {
public:
    using View2dCommand::View2dCommand;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// The zoom combo box: presets, "Selection" (frame the current point
// selection of the view's scan), "View All" (frame the picture) and typed
// percents. Evaluation fills the box and shows the view's zoom unless the
// user is typing in it.
class View2dCommand_Zoom : public View2dCommand {
public:
    using View2dCommand::View2dCommand;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    // The box on the 2-D toolbar in place of this command's button, made on
    // first use; null without the toolbar or the button.
    QComboBox *findZoomCombo();
    // Carries out a text of the box on a view (the command's execution
    // without the box).
    static void applyText(CApp2dView *view, const QString &text, Zy::StateContext *state);
    // "Selection", "View All".
    static QStringList extraEntries();

private:
    QString m_requested; // the box's text when the user chose or typed it
};

// A quarter turn counter-clockwise; enabled while the active viewer shows a
// picture.
class View2dCommand_RotateLeft : public View2dCommand {
public:
    using View2dCommand::View2dCommand;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    // The orientation after this command's turn from `o`.
    virtual int turned(int o) const { return (o + 1) % 4; }
};

class View2dCommand_RotateRight : public View2dCommand_RotateLeft {
public:
    using View2dCommand_RotateLeft::View2dCommand_RotateLeft;
    int turned(int o) const override { return (o + 3) % 4; }
};

// A tool of the 2-D views: replaces every handler above the bottom one by a
// new Handler of the mode; checked while such a tool is on top.
template <class Handler, int modeId>
class View2dInputModeCommand : public Zy::Command {
public:
    explicit View2dInputModeCommand(const Zy::String &name) : Zy::Command(name, Zy::getResourceModule())
    {
        InputMode::describeGeneral(m_input);
        m_input.addInputKind(38);
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        const Zy::Evaluation e = InputMode::evaluateGeneral(
            this, state, modeId, [](Zy::BaseViewer *v) { return isApp2dView(v) && toolTakes<Handler>(v); });
        accessibility = e.accessibility;
        switchability = e.switchability;
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        InputMode::executeGeneral(this, state, false, [](Zy::StateContext *s) -> InputMode::HandlerPtr {
            CApp2dView *view = activeView2d(s);
            if (!view)
                return nullptr;
            if constexpr (std::is_constructible_v<Handler, int, Zy::Base2dViewer *>)
                return std::make_shared<Handler>(modeId, view);
            else
                return std::make_shared<Handler>(view);
        });
        return nullptr;
    }
};

// How a new selection combines with the current one (0 new, 1 unite,
// 2 subtract, 3 intersect), kept by the model context; radio marks.
class View2dCommand_SelectionModeBase : public Zy::Command {
public:
    View2dCommand_SelectionModeBase(const Zy::String &name, int mode);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    const int m_mode;
};

template <int mode>
class View2dCommand_SelectionMode : public View2dCommand_SelectionModeBase {
public:
    explicit View2dCommand_SelectionMode(const Zy::String &name) : View2dCommand_SelectionModeBase(name, mode) {}
};

// Mirrors the active scan view's scan about X or Y (by the command's name:
// "...#Y" mirrors about Y), checked while it is mirrored so. The scan's
// measure objects stay.
class View2dCommand_Mirror : public Zy::Command {
public:
    explicit View2dCommand_Mirror(const Zy::String &name);
    bool isMirrorX() const;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    // The scan view the command acts on: the active viewer when it is a
    // scan view showing a scan, with a workspace document open.
    static CAppView *targetView(Zy::StateContext *state);
};

// Marks the points at range jumps of the menu's scan (the object the menu
// was opened on, else the one selected object), inside its current point
// selection or over the whole scan, and makes them the point selection
// (shown in the scan's views). Answers the scan; a menu object that is no
// loaded scan leaves the framework's default.
class View2dCommand_VisualizeLambda : public Zy::Command {
public:
    explicit View2dCommand_VisualizeLambda(const Zy::String &name);
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Shows the distances of the workspace's current point selection from the
// scanner in a modeless dialog; enabled while the selection's points are
// there for this thread (not being loaded or recorded).
class View2dCommand_AnalyseDistance : public Zy::Command {
public:
    explicit View2dCommand_AnalyseDistance(const Zy::String &name);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// "Match Plane" of the point-selection menu: a plane fitted to the points of
// the current 2-D point selection goes under their scan ("Plane", in the
// scan's frame). Points that carry no plane give none, and the workspace
// reports why (error 26). Enabled while the selection's points are there for
// this thread (as the distance analysis is).
class View2dCommand_MatchPlane : public View2dCommand_AnalyseDistance {
public:
    using View2dCommand_AnalyseDistance::View2dCommand_AnalyseDistance;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Puts the shot-direction tool (mode 20) on the workspace's handler stack
// in place of every other tool; checked while it is on top. Asked from
// another thread, it runs later on the user-interface thread.
class ViewCommand_InteractiveShotdirection : public Zy::Command {
public:
    explicit ViewCommand_InteractiveShotdirection(const Zy::String &name);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// "Create Drop" of the picture view's menu: the ellipse the ellipse tool left
// in the active picture view becomes a drop (ForensicUtils::markDroplet) and
// is answered. Enabled while the view has such an ellipse. A picture that is
// not placed yet, or an ellipse off its surface, is told to the user.
class View2dCommand_CreateDrop : public Zy::Command {
public:
    enum { MsgPictureNotPlaced = 6590, MsgDropOffSurface = 6591 };
    explicit View2dCommand_CreateDrop(const Zy::String &name);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    static CAppImageView *targetView(Zy::StateContext *state);
};

} // namespace Commands
