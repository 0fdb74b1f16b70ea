#pragma once
// The main frame's command objects (static, created at load time): "Plova:Workspace",
// "Plova:Taskspace", the toolbar switches "Plova:ToolBar..." (pane commands),
// "Plova:ExperimentalToolBar" and "Plova:CreateTask" (development builds only),
// "Plova:Presentation", "Plova:TabbedDocuments" and "Plova:GenerateOverviewMap".

namespace Commands {

// The model-context member the overview map command looks at.
inline constexpr char16_t kOverviewMapMember[] = u"OverviewMap";

// The release kind the development commands test (-1: the build's own;
// 0: release; other: a development build).
void setReleaseKind(int kind);

} // namespace Commands
