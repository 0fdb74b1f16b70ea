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
    void SetPathName(const Zy::String &path) { m_path = path; }
    // The id of the document's model context (-1 before it has one).
    int contextId() const { return m_contextId; }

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
    void CloseAllDocuments();
    const std::vector<std::unique_ptr<CAppDoc>> &documents() const { return m_docs; }

private:
    QString m_docString;
    std::vector<std::unique_ptr<CAppDoc>> m_docs;
};
