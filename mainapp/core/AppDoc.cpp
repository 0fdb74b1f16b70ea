/*
 * Ties a workspace document to a model context that lives in Models and is known here only by its
 * id. Opening a file first makes an empty context and then hands it the loaded root, so a failed
 * load leaves an empty workspace behind. The template closes what is open before it opens the next
 * document. Codes are 0 for success.
 */
#include "AppDoc.h"

#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/ModelStorage.h>

#include <QStringList>

using namespace Zy;

CAppDoc::CAppDoc() = default;

CAppDoc::~CAppDoc()
{
    if (m_contextId >= 0)
        Models::instance()->rmContext(m_contextId);
}

bool CAppDoc::OnNewDocument()
{
    if (m_contextId >= 0)
        Models::instance()->rmContext(m_contextId);
    m_contextId = Models::instance()->newContext(String(u"Workspace"), true, true);
    m_path = String();
    return m_contextId >= 0;
}

int CAppDoc::OnOpenDocument(const String &path, String *error)
{
    if (!OnNewDocument())
        return 26;
    ModelStorage storage(false);
    SmartPtr<RootObject> root = storage.load(path);
    if (!root) {
        if (error)
            *error = storage.getErrorText();
        // Without a root the load has failed, so a storage result of 0 must not pass as success;
        // 23 replaces it.
        return storage.getResult() != 0 ? storage.getResult() : 23;
    }
    SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId);
    if (!ctx)
        return 26;
    ctx->setRoot(root.get());
    ctx->setModified(false);
    // Set only after success; a failed load keeps the empty path from OnNewDocument.
    m_path = path;
    return 0;
}

CAppDocTemplate::CAppDocTemplate(QString docString) : m_docString(std::move(docString)) {}

CAppDocTemplate::~CAppDocTemplate() = default;

QString CAppDocTemplate::GetDocString(int index) const
{
    // An index outside the fields gives an empty string.
    return m_docString.split(QLatin1Char('\n')).value(index);
}

CAppDoc *CAppDocTemplate::OpenDocumentFile(const String &path, int *result, String *error)
{
    CloseAllDocuments();
    auto doc = std::make_unique<CAppDoc>();
    const int rc = path.isEmpty() ? (doc->OnNewDocument() ? 0 : 26) : doc->OnOpenDocument(path, error);
    if (result)
        *result = rc;
    // Only a failed empty workspace answers null. After a failed load the document is kept and
    // returned, so callers must look at the code in result.
    if (path.isEmpty() && rc != 0)
        return nullptr;
    m_docs.push_back(std::move(doc));
    return m_docs.back().get();
}

void CAppDocTemplate::CloseAllDocuments()
{
    m_docs.clear();
}
