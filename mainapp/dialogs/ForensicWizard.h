#pragma once
// The forensic wizard's model object: one per process, made when the wizard
// is first opened, deleted by the exit clean-up.

class ForensicWizard
{
public:
    virtual ~ForensicWizard() = default;

    // The single object, null until the wizard was opened.
    static ForensicWizard *&the()
    {
        static ForensicWizard *wizard = nullptr;
        return wizard;
    }
    // Deletes the single object when there is one and forgets it.
    static void destroy()
    {
        delete the();
        the() = nullptr;
    }
};
