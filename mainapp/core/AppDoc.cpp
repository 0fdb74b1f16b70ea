#include "AppDoc.h"

#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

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

bool CAppDoc::IsModified() const
{
    SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId);
    return ctx && ctx->isModified();
}

void CAppDoc::SetModifiedFlag(bool on)
{
    if (SmartPtr<ModelContext> ctx = Models::instance()->context(m_contextId))
        ctx->setModified(on);
}

CAppDocTemplate::CAppDocTemplate(QString docString) : m_docString(std::move(docString)) {}

CAppDocTemplate::~CAppDocTemplate() = default;

QString CAppDocTemplate::GetDocString(int index) const
{
    return m_docString.split(QLatin1Char('\n')).value(index);
}

CAppDoc *CAppDocTemplate::OpenDocumentFile(const String &path)
{
    CloseAllDocuments();
    auto doc = std::make_unique<CAppDoc>();
    if (!doc->OnNewDocument())
        return nullptr;
    if (!path.isEmpty())
        doc->SetPathName(path);
    m_docs.push_back(std::move(doc));
    return m_docs.back().get();
}

void CAppDocTemplate::CloseAllDocuments()
{
    m_docs.clear();
}
