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
