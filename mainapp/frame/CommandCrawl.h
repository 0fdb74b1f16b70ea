#pragma once
// The program's walk over everything a user can reach in one state ("crawl"
// of "-unittest"; docs/command-crawl.md). The state (ZY_CRAWL_STATE) is
// reached as a user reaches it: clicks on tree rows, a double click, menu
// and context-menu choices. Then every menu of the menu bar, every shown
// toolbar's buttons and drop-downs and the context menu of the focused view
// or tree object are opened as a click opens them (their own aboutToShow and
// update), each item is written to the record (ZY_CRAWL_RECORD), and every
// enabled item is run once: message boxes are answered with their default
// button and modal dialogs with Cancel, new windows and views are closed
// again, and the state is walked again when a command left it.
//
// Answers the faults found (empty: none): a command that threw, a freeze of
// the user-interface thread, a window that would not close, a state that
// could not be reached. What the items do is judged by the caller from the
// record.

#include <QString>

class CMainFrame;

QString runCommandCrawl(CMainFrame *frame);
