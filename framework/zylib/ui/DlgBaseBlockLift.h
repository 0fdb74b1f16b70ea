#pragma once
// Lifts every dialog block for its scope: a self-test inside a hidden run
// (which blocks dialogs because nobody is there) opens the program's real
// dialogs and boxes and answers them itself. User-interface thread only;
// the blocks come back when the scope ends.
namespace Zyv4m8p0i23502t0 {

class DlgBaseBlockLift
{
public:
    DlgBaseBlockLift();
    ~DlgBaseBlockLift();
    DlgBaseBlockLift(const DlgBaseBlockLift &) = delete;
    DlgBaseBlockLift &operator=(const DlgBaseBlockLift &) = delete;

private:
    int m_lifted;
};

} // namespace Zyv4m8p0i23502t0
