#pragma once
// The file prompt: asks the user for a file to open or save, or a folder.
// Filters are given as one text of "name\npattern" pairs separated by "\n"
// ("Workspaces (*.kvw)\n*.kvw\nAll Files (*.*)\n*.*"); the filter index is
// 1-based both ways. prompt() answers 1 (IDOK) with a choice, 2 (IDCANCEL)
// otherwise.
//
// A responder can stand in for the user (tests, automation): set one with
// setPromptResponder. In unattended whole-program runs the environment
// answers: ZY_PROMPTFILENAME_REPLY=<path> chooses that path, and with
// ZY_MESSAGEBOX_AUTOREPLY=1 and no reply, or while dialogs are blocked
// (DlgBaseBlock), every prompt is cancelled. Every prompt is logged.
#include <zybase/String.h>

#include <functional>
#include <vector>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class PromptFilename {
public:
    enum Mode { Open = 0, Save = 1, Folder = 2 };
    enum Option { AllowMultiple = 0x1, NoOverwritePrompt = 0x2 };

    PromptFilename(const String &title, const String &defaultName, int mode, QWidget *parent = nullptr);

    void setFilter(const String &filters);
    // ("name", "pattern") pairs of the filter text; malformed pairs dropped.
    std::vector<std::pair<String, String>> filters() const;
    // Appended to a chosen name without an extension in save mode ("kvw").
    void setDefaultExtension(const String &ext) { m_defExt = ext; }
    void setFilterIndex(int oneBased) { m_filterIndex = oneBased; }
    int getFilterIndex() const { return m_filterIndex; }
    void setFolderMode(bool on) { m_mode = on ? Folder : (m_mode == Folder ? Open : m_mode); }
    void setPresetPath(const String &folder) { m_preset = folder; }
    void setOptions(int options) { m_options = options; }

    const String &getTitle() const { return m_title; }
    const String &getDefaultName() const { return m_default; }
    int getMode() const { return m_mode; }
    const String &getPresetPath() const { return m_preset; }
    const String &getDefaultExtension() const { return m_defExt; }

    // Shows the prompt (or asks the responder); 1 on a choice, 2 on cancel.
    // Any thread: another thread waits for the user-interface thread's
    // prompt (cancelled when dialogs are blocked meanwhile).
    int prompt();
    // The chosen path (the first one with AllowMultiple).
    String getFileName() const { return m_files.empty() ? String() : m_files.front(); }
    const std::vector<String> &getFileNames() const { return m_files; }

    // For responders: the answer to give.
    void setAnswer(const std::vector<String> &files, int filterIndex = 0);

    // Answers 1 or 2 after setAnswer; an empty responder restores the user.
    using Responder = std::function<int(PromptFilename &)>;
    static Responder setPromptResponder(Responder r);

private:
    void finish(std::vector<String> files, int filterIndex);
    int promptOnUserInterfaceThread();
    String m_title;
    String m_default;
    int m_mode;
    QWidget *m_parent;
    String m_filterText;
    String m_defExt;
    String m_preset;
    int m_filterIndex = 1;
    int m_options = 0;
    std::vector<String> m_files;
};

} // namespace Zyv4m8p0i23502t0
