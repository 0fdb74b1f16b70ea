#pragma once
// Import handlers: a handler claims the files it reads and brings them into
// a workspace; ModelStorage::importFile asks the registered handlers (the
// last registered first) before its own readers. Plug-ins register handlers
// for their formats; the program registers the picture handler.
#include <zylib/model/ClassDecl.h>
#include <zylib/model/RootObject.h>

#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class DataHandler : public BaseNode {
    ZYLIB_CLASS(DataHandler)
public:
    // Whether the handler reads the file at `path`.
    virtual bool accepts(const String &path) const = 0;
    // Brings the file into the workspace: 0, or a result code with what went
    // wrong in `error` (the caller reports it).
    virtual int importInto(RootObject &root, const String &path, String &error) = 0;
};

// Image files (bmp, jpg, png ...) as pictures under "Pictures".
class PictureDataHandler : public DataHandler {
    ZYLIB_CLASS(PictureDataHandler)
public:
    bool accepts(const String &path) const override;
    int importInto(RootObject &root, const String &path, String &error) override;
};

class DataManager {
public:
    static DataManager &the();

    int getNumHandlers() const;
    // Index from 0 in registration order; null outside.
    SmartPtr<DataHandler> getHandler(int index) const;
    // A handler is registered once (again: nothing changes).
    void registerHandler(DataHandler *handler);
    // False when it was not registered.
    bool unregisterHandler(DataHandler *handler);
    // The handler that reads `path` (the last registered that accepts it),
    // or null.
    SmartPtr<DataHandler> handlerFor(const String &path) const;

    // Takes a handler out for the scope's life and registers it again when
    // the scope ends, however it ends (also by an exception). Nothing
    // happens for a null or unregistered handler.
    class Unregistered {
    public:
        explicit Unregistered(DataHandler *handler);
        ~Unregistered();
        Unregistered(const Unregistered &) = delete;
        Unregistered &operator=(const Unregistered &) = delete;

    private:
        SmartPtr<DataHandler> m_handler;
    };

private:
    DataManager() = default;
    mutable std::mutex m_mutex;
    std::vector<SmartPtr<DataHandler>> m_handlers;
};

} // namespace Zyv4m8p0i23502t0
