/*
 * Takes the main window in and out of its presentation states by comparing the requested bits with
 * those held. Setting a bit first saves what the window showed and then changes it; clearing the
 * bit restores from what was saved, so a saved value counts only while its bit is set. The bits
 * really reached are gathered along the way and stored at the end.
 */
#include "PresentationState.h"

bool PresentationState::apply(unsigned requested, PresentationWindow &w)
{
    if (requested == m_state)
        return true;
    // Example: from 0x8002 to 0x8006 the change is 0x0004, so only the status bar is touched.
    const unsigned change = requested ^ m_state;
    unsigned s = m_state;

    if (change & FullScreen) {
        if (requested & FullScreen) {
            // A hidden window refuses: the bit stays clear.
            if (w.isFrameVisible()) {
                // Must be read before showFullScreen, or the full-screen state would be saved as
                // the one to return to.
                m_frameStates = w.frameStates();
                m_frameRect = w.frameGeometry();
                w.showFullScreen();
                s |= FullScreen;
            }
        } else {
            w.restoreFrame(m_frameStates, m_frameRect);
            s &= ~unsigned(FullScreen);
        }
    }

    if (change & MenuHidden) {
        if (requested & MenuHidden) {
            m_menuVisible = w.isMenuBarVisible();
            w.setMenuBarVisible(false);
            s |= MenuHidden;
        } else {
            w.setMenuBarVisible(m_menuVisible);
            s &= ~unsigned(MenuHidden);
        }
    }

    if (change & StatusHidden) {
        // Without a status bar the part succeeds at once.
        if (requested & StatusHidden) {
            // With no status bar, true is saved, so one that exists by the time of restoring is
            // shown.
            m_statusVisible = w.hasStatusBar() ? w.isStatusBarVisible() : true;
            if (w.hasStatusBar() && m_statusVisible)
                w.setStatusBarVisible(false);
            s |= StatusHidden;
        } else {
            if (w.hasStatusBar() && w.isStatusBarVisible() != m_statusVisible)
                w.setStatusBarVisible(m_statusVisible);
            s &= ~unsigned(StatusHidden);
        }
    }

    if (change & ChildMaximized) {
        QWidget *child = w.activeChild();
        if (requested & ChildMaximized) {
            if (!child) {
                // No child to maximise still counts as done; clearing the bit then restores
                // nothing.
                m_child = nullptr;
                s |= ChildMaximized;
            } else if (child->isVisible()) {
                m_child = child;
                m_childStates = child->windowState();
                child->showMaximized();
                s |= ChildMaximized;
            }
        } else {
            // Restores the remembered child, even if another is active now; the QPointer is null
            // if it was destroyed meanwhile.
            if (m_child) {
                m_child->setWindowState(m_childStates);
                if (!(m_childStates & Qt::WindowMaximized))
                    m_child->showNormal();
            }
            m_child = nullptr;
            s &= ~unsigned(ChildMaximized);
        }
    }

    for (int i = 0; i < 8; ++i) {
        const unsigned bit = unsigned(BarsFirst) << i;
        if (!(change & bit))
            continue;
        if (requested & bit) {
            // Only what was shown is hidden, and only that comes back.
            m_barsShown[size_t(i)].clear();
            for (QWidget *b : w.barWidgets(i))
                if (!b->isHidden()) {
                    m_barsShown[size_t(i)].emplace_back(b);
                    b->hide();
                }
            s |= bit;
        } else {
            for (const QPointer<QWidget> &b : m_barsShown[size_t(i)])
                if (b)
                    b->show();
            m_barsShown[size_t(i)].clear();
            s &= ~bit;
        }
    }

    // Bit 15 marks the stripped state as long as any other part is on.
    m_state = (s & 0x7FFF) ? (s | Stripped) : 0;
    // False means partly applied, not undone: 0x0003 asked of a hidden window in state 0 hides the
    // menu, reaches 0x8002 and returns false.
    return (m_state & 0x7FFF) == (requested & 0x7FFF);
}
