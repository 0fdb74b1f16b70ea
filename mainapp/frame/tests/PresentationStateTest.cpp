// The presentation state machine over a window of plain flags: what each
// bit does, exact restore, refused parts, and print preview on top of a
// presentation.
#include <frame/PresentationState.h>

#include <gtest/gtest.h>

namespace {

// Stands in for the main frame: each setter just stores its value, so a test can read back exactly
// what the state machine asked for. The bar widgets belong to the test, and the fake only hands
// out their pointers.
struct FakeWindow : PresentationWindow {
    bool visible = true;
    Qt::WindowStates states = Qt::WindowNoState;
    QRect rect{10, 20, 800, 600};
    bool menu = true;
    bool hasStatus = true;
    bool status = true;
    QWidget *child = nullptr;
    std::vector<QWidget *> bars[8];
    // Counts calls that change the window, not queries. Hiding or showing a bar widget goes to the
    // widget itself and is not counted.
    int calls = 0;

    bool isFrameVisible() const override { return visible; }
    Qt::WindowStates frameStates() const override { return states; }
    QRect frameGeometry() const override { return rect; }
    void showFullScreen() override
    {
        ++calls;
        states = Qt::WindowFullScreen;
        // The geometry is overwritten as on a real screen, so the old rectangle can only come back
        // if it was saved before this call.
        rect = QRect(0, 0, 1920, 1080);
    }
    void restoreFrame(Qt::WindowStates s, const QRect &r) override
    {
        ++calls;
        states = s;
        rect = r;
    }
    bool isMenuBarVisible() const override { return menu; }
    void setMenuBarVisible(bool on) override { ++calls; menu = on; }
    bool hasStatusBar() const override { return hasStatus; }
    bool isStatusBarVisible() const override { return status; }
    void setStatusBarVisible(bool on) override { ++calls; status = on; }
    QWidget *activeChild() const override { return child; }
    std::vector<QWidget *> barWidgets(int bar) const override { return bars[bar]; }
};

} // namespace

TEST(PresentationState, PresentationAndBackRestoresWhatItChanged)
{
    FakeWindow w;
    // The parent is declared before its children so that they are destroyed first; a parent
    // destroyed earlier would try to delete widgets that live on the stack.
    QWidget host;
    QWidget shown(&host), hidden(&host), dock(&host);
    hidden.hide();
    w.bars[0] = {&shown, &hidden};
    w.bars[3] = {&dock};
    PresentationState s;
    EXPECT_TRUE(s.apply(PresentationState::Presentation, w));
    // 0x8000 is already contained in 0xFF11, so the word is simply 0xFF11 here. The table in the
    // next test shows the bit being added to smaller requests.
    EXPECT_EQ(s.state(), 0xFF11u | 0x8000u);
    EXPECT_EQ(w.states, Qt::WindowFullScreen);
    EXPECT_TRUE(w.menu); // menu and status bar stay in a presentation
    EXPECT_TRUE(w.status);
    // The host is never shown, so isVisible would be false for every child. isHidden reports the
    // widget's own flag instead.
    EXPECT_TRUE(shown.isHidden());
    EXPECT_TRUE(dock.isHidden());

    // The same word again changes nothing.
    const int calls = w.calls;
    EXPECT_TRUE(s.apply(PresentationState::Presentation, w));
    EXPECT_EQ(w.calls, calls);

    EXPECT_TRUE(s.apply(PresentationState::Normal, w));
    EXPECT_EQ(s.state(), 0u);
    EXPECT_EQ(w.rect, QRect(10, 20, 800, 600));
    EXPECT_EQ(w.states, Qt::WindowNoState);
    EXPECT_FALSE(shown.isHidden());
    EXPECT_FALSE(dock.isHidden());
    EXPECT_TRUE(hidden.isHidden()); // hidden before, hidden after
}

TEST(PresentationState, RefusedPartsAndMissingBars)
{
    // The result is false as soon as one requested part is refused, while the state keeps the
    // parts that took effect, plus 0x8000 if there are any. In the third row 0x0011 loses 0x0001
    // to the hidden window and keeps 0x0010, which gives 0x8010.
    struct Case {
        bool visible;
        bool hasStatus;
        unsigned request;
        bool result;
        unsigned state;
    } cases[] = {
        {false, true, 0x0001, false, 0},            // a hidden window does not go full screen
        {true, false, 0x0004, true, 0x8004},        // without a status bar the part succeeds
        {false, true, 0x0011, false, 0x8010},       // the other part still applies
        {true, true, 0x0002, true, 0x8002},         // menu bar removed
    };
    for (const Case &c : cases) {
        FakeWindow w;
        w.visible = c.visible;
        w.hasStatus = c.hasStatus;
        PresentationState s;
        EXPECT_EQ(s.apply(c.request, w), c.result) << std::hex << c.request;
        EXPECT_EQ(s.state(), c.state) << std::hex << c.request;
        if (c.request & 0x0002) {
            EXPECT_FALSE(w.menu);
        }
    }
}

TEST(PresentationState, PrintPreviewOverAPresentationReturnsToIt)
{
    FakeWindow w;
    PresentationState s;
    ASSERT_TRUE(s.apply(PresentationState::Presentation, w));
    // The word is read back rather than taken from the constant, so the test also shows that a
    // reported state can be requested again.
    const unsigned presentation = s.state();
    ASSERT_TRUE(s.apply(presentation | PresentationState::PrintPreviewAdds, w));
    EXPECT_FALSE(w.menu);
    EXPECT_FALSE(w.status);
    // Dropping the added bits undoes only what they did. The full screen bit 0x0001 is in both
    // words, so the window stays as it is.
    ASSERT_TRUE(s.apply(presentation, w));
    EXPECT_EQ(s.state(), presentation);
    EXPECT_TRUE(w.menu);
    EXPECT_TRUE(w.status);
    EXPECT_EQ(w.states, Qt::WindowFullScreen); // still presenting
}
