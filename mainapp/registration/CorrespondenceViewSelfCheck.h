#pragma once
// The program's own check of the correspondence view ("correspondenceview"
// of "-unittest"), on a workspace whose scans folder holds a cluster
// "Cluster 1" (make-demo-workspace --cluster): "CorrespondenceView:Create"
// answers 0 for a scan and passes a disabled "View3d:Create" on unchanged;
// on the cluster it opens a role-8 view from the user-interface queue (one
// "Adding Functor" line), orthographic and looking along -Z with the
// cluster's scans drawn in the frame, and the main window shows the toolbar
// "ToolBarCorrespondenceView" while the view has the focus. When
// ZY_CORRVIEW_SHOT names a file, the frame is saved there. An empty answer:
// passed.
#include <QString>

QString checkCorrespondenceView();

// The program's own check of the correspondence view's commands
// ("correspondencecommands" of "-unittest"), on a registration scene
// (tools/make-registration-scene) whose true placements are in the file
// that ZY_REGISTRATION_TRUTH names (unset: nothing is checked). Everything goes through the buttons of
// the toolbar "ToolBarCorrespondenceView" of the view on the scans folder:
// Update and Place scans bring the scans to their true placements; Exclude
// all leaves one system shown, Include next shows the next one, Include All
// (the drop-down) all; Group puts two selected scans into a selected new
// cluster; the cluster, moved off, is placed back as one system. When
// ZY_CORRCMD_SHOT names a file, the last frame is saved there.
QString checkCorrespondenceCommands();
