#pragma once
// The program's own check of the forensic wizard ("forensic" of
// "-unittest"), on the open workspace's first scan as a user goes: the tools
// refused without a 2-D view; the shot road with two trajectories clicked
// between spheres in a scan view; a plane from a rectangle dragged in the
// view and "Match Plane"; the picture fit on it; drops on the placed
// picture and the blood-spatter origin. An empty answer: passed. A
// workspace without a scanner scan (nothing to click on) is skipped, with a
// line in the log.
#include <QString>

QString checkForensicWizard();
