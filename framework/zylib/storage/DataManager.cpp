/*
 * Keeps one process-wide list of import handlers and picks one for a path by asking them in turn,
 * newest first. The picture handler goes in while the manager is being built, so handlers added
 * through the() are asked before it. One mutex guards the list, and lookups return smart pointers,
 * so a handler found stays alive if it is unregistered meanwhile.
 */
#include <zylib/storage/DataManager.h>

#include <zylib/model/ModelFormat.h>
#include <zylib/storage/ModelFormatLookup.h>
#include <zylib/storage/ModelStorage.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DataHandler, BaseNode, u"DataHandler")
ZY_IMPLEMENT_CLASS(PictureDataHandler, DataHandler, u"PictureDataHandler")

bool PictureDataHandler::accepts(const String &path) const
{
    return lookupModelFormat(path) == ModelFormat::Image;
}

int PictureDataHandler::importInto(RootObject &root, const String &path, String &error)
{
    ModelStorage storage(false);
    storage.setReportErrors(false);
    const int r = storage.importPictureFile(root, path);
    error = storage.getErrorText();
    return r;
}

DataManager &DataManager::the()
{
    // Built once, even with concurrent first calls, and never deleted, so it stays usable during
    // static destruction.
    static DataManager *manager = [] {
        auto *m = new DataManager;
        m->registerHandler(SmartPtr<DataHandler>(new PictureDataHandler).get());
        return m;
    }();
    return *manager;
}

int DataManager::getNumHandlers() const
{
    std::lock_guard g(m_mutex);
    return int(m_handlers.size());
}

SmartPtr<DataHandler> DataManager::getHandler(int index) const
{
    std::lock_guard g(m_mutex);
    // The count may have changed since getNumHandlers(), so callers that loop must expect null.
    return index >= 0 && index < int(m_handlers.size()) ? m_handlers[std::size_t(index)] : nullptr;
}

void DataManager::registerHandler(DataHandler *handler)
{
    std::lock_guard g(m_mutex);
    if (handler && std::none_of(m_handlers.begin(), m_handlers.end(), [&](const auto &h) { return h.get() == handler; }))
        m_handlers.emplace_back(handler);
}

bool DataManager::unregisterHandler(DataHandler *handler)
{
    std::lock_guard g(m_mutex);
    const auto it = std::find_if(m_handlers.begin(), m_handlers.end(), [&](const auto &h) { return h.get() == handler; });
    if (it == m_handlers.end())
        return false;
    m_handlers.erase(it);
    return true;
}

SmartPtr<DataHandler> DataManager::handlerFor(const String &path) const
{
    // accepts() runs under this non-recursive lock, so a handler must not call the manager from
    // it.
    std::lock_guard g(m_mutex);
    for (auto it = m_handlers.rbegin(); it != m_handlers.rend(); ++it)
        if ((*it)->accepts(path))
            return *it;
    return nullptr;
}

DataManager::Unregistered::Unregistered(DataHandler *handler)
{
    if (handler && DataManager::the().unregisterHandler(handler))
        m_handler = handler;
}

DataManager::Unregistered::~Unregistered()
{
    // Registering appends: with A and B registered, a scope on A leaves B, A, and A is then asked
    // first.
    if (m_handler)
        DataManager::the().registerHandler(m_handler.get());
}

} // namespace Zyv4m8p0i23502t0
