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
    int getContextId() const { return m_contextId; }
    const Zy::String &GetPathName() const { return m_path; }
    void SetPathName(const Zy::String &path) { m_path = path; }
    bool IsModified() const;
    void SetModifiedFlag(bool on = true);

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
    // Closes every open document, then creates and initialises a new one.
    CAppDoc *OpenDocumentFile(const Zy::String &path);
    void CloseAllDocuments();
    const std::vector<std::unique_ptr<CAppDoc>> &documents() const { return m_docs; }

private:
    QString m_docString;
    std::vector<std::unique_ptr<CAppDoc>> m_docs;
};
