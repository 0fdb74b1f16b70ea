#pragma once
// The workspace document and its template: one open workspace at a time, each
// owning one model context of the framework, removed when it closes.

#include <zybase/String.h>

#include <QString>

#include <memory>
#include <vector>

class CAppDoc
{
public:
    CAppDoc();
    virtual ~CAppDoc();
    CAppDoc(const CAppDoc &) = delete;
    CAppDoc &operator=(const CAppDoc &) = delete;

    // Creates the empty workspace (its model context); false when it failed.
    bool OnNewDocument();
    // Loads a workspace file into a new model context. On failure answers the
    // code and leaves `error` set; the document then holds an empty workspace.
    int OnOpenDocument(const Zy::String &path, Zy::String *error = nullptr);
    const Zy::String &GetPathName() const { return m_path; }
    // Sets the path; the automation server's workspace entry follows it.
    void SetPathName(const Zy::String &path);
    // The id of the document's model context (-1 before it has one).
    int contextId() const { return m_contextId; }

    // The modified state lives in the model context.
    bool IsModified() const;
    void SetModifiedFlag(bool modified = true);
    // Asked before the workspace is replaced or closed: true when it may go
    // (saved, not modified, the user said No, or dialogs are blocked and
    // nobody could be asked), false when the user cancelled or saving failed.
    bool SaveModified();
    // File > Save: in place when the path is a writable workspace file, else
    // Save As. Answers whether the workspace was written.
    bool saveWorkspace();
    bool saveToCurrentPath();
    // File > Save As; false when cancelled or the write failed.
    bool saveWorkspaceAs();
    // Writes the model to `path`. A failed write is shown to the user, keeps
    // the modified flag and answers false; the file there is left as it was.
    bool storeWorkspace(const Zy::String &path);
    // The question asked before saving from a test build; false: the user
    // chose not to save.
    static bool confirmTestBuildSave();

    // Makes the workspace tree anew in its docked pane, showing this
    // document's root (nothing without a main frame). Off the user-interface
    // thread or inside a nested model operation it is queued.
    void updateTreeView();
    // Closes the workspace tree (before its workspace goes).
    static void closeTreeView();

private:
    int m_contextId = -1;
    Zy::String m_path;
};

class CAppDocTemplate
{
public:
    // `docString`: the template's resource string (fields separated by '\n').
    explicit CAppDocTemplate(QString docString);
    ~CAppDocTemplate();

    // The document string field n (4: filter extension such as ".kvw").
    QString GetDocString(int index) const;
    // Closes every open document, then creates a new one: empty for an empty
    // path, else loaded from the file (code in `result`, text in `error`).
    CAppDoc *OpenDocumentFile(const Zy::String &path, int *result = nullptr, Zy::String *error = nullptr);
    // Each modified document asks its question; false when one may not go.
    bool SaveAllModified();
    void CloseAllDocuments();
    const std::vector<std::unique_ptr<CAppDoc>> &documents() const { return m_docs; }

private:
    QString m_docString;
    std::vector<std::unique_ptr<CAppDoc>> m_docs;
};
