#pragma once
// The mark that a workspace about to be loaded is meant for the web view
// ("-orbilo" with a file): the document's load takes it (once) and marks its
// model context, and once loaded the workspace goes on to the web view
// (CAppDoc::openWebProject).

// Sets or clears the mark for the next load.
void markNextLoadForWebView(bool on);
// Answers the mark and clears it.
bool takeWebViewLoadMark();
