#pragma once
// Framework exceptions: reference-counted error records with a code, an
// optional message and two info texts. They are collected, not only thrown:
// addException hands one to the innermost collecting scope of the thread
// (ExceptionHandler, HandleExceptions) or, without one, reports it at once.
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/ClassDecl.h>

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class RootObject;

class Exception : public BaseNode {
    ZYLIB_CLASS(Exception)
public:
    explicit Exception(int code = 0, const String &message = String::NIL);
    ~Exception() override;

    int getCode() const { return m_code; }
    void setCode(int code) { m_code = code; }
    const String &getMessage() const { return m_message; }
    void setMessage(const String &m) { m_message = m; }
    const String &getInfo() const { return m_info; }
    void setInfo(const String &i) { m_info = i; }
    const String &getInfo2() const { return m_info2; }
    void setInfo2(const String &i) { m_info2 = i; }

    // The standard text of a code ("" for codes without one).
    static String getCodeText(int code);
    // The message, or the code's text, followed by the info texts.
    virtual String getText() const;

    // Throws this exception (as ExceptionThrow).
    [[noreturn]] void raise();
    // Hands it to ExceptionManager::addException; returns that result.
    int report();

    // While a Block exists, exceptions are logged instead of shown.
    class Block {
    public:
        Block();
        ~Block();
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;
        static bool isBlocked();
    };

private:
    int m_code;
    String m_message;
    String m_info;
    String m_info2;
};

class FileReadException : public Exception {
    ZYLIB_CLASS(FileReadException)
public:
    explicit FileReadException(int code = 0, const String &path = String());
    const String &getPath() const { return m_path; }
    String getText() const override;

private:
    String m_path;
};

class FileWriteException : public Exception {
    ZYLIB_CLASS(FileWriteException)
public:
    explicit FileWriteException(int code = 0, const String &path = String());
    const String &getPath() const { return m_path; }
    String getText() const override;

private:
    String m_path;
};

class ChannelException : public Exception {
    ZYLIB_CLASS(ChannelException)
public:
    explicit ChannelException(int code = 0, const String &message = String::NIL) : Exception(code, message) {}
};

class ObjectFitException : public Exception {
    ZYLIB_CLASS(ObjectFitException)
public:
    explicit ObjectFitException(int code = 26, const String &message = String::NIL) : Exception(code, message) {}
};

// The C++ exception that carries a framework Exception.
class ExceptionThrow : public std::exception {
public:
    explicit ExceptionThrow(Exception *e);
    const char *what() const noexcept override { return m_what.c_str(); }
    Exception *exception() const { return m_exception.get(); }

private:
    SmartPtr<Exception> m_exception;
    std::string m_what;
};

using ExceptionList = std::vector<SmartPtr<Exception>>;

class ExceptionManager {
public:
    // Shows (or logs) a list of exceptions; the user-interface layer installs
    // one that opens a message box. The default logs them.
    using Reporter = std::function<void(const ExceptionList &)>;

    static ExceptionManager &the();
    // Collects `e` in the innermost scope of this thread, or reports it when
    // there is none. Returns the exception's code.
    static int addException(Exception *e);
    // The list of the innermost collecting scope of this thread, or null.
    ExceptionList *getCurrentList() const;
    bool hasException() const;
    void setReporter(Reporter r);
    // Logs the list and hands its failures to the reporter; answers how many
    // failures it told (each exception is told once; a user's Cancel is none).
    int report(const ExceptionList &list);
    // How many failures this thread has told so far: what a piece of work
    // told is the difference across it, also what it told inside.
    static long long failuresToldHere();

private:
    friend class ExceptionHandler;
    mutable std::mutex m_mutex;
    Reporter m_reporter;
};

// Collects the exceptions added on this thread during its lifetime.
class ExceptionHandler {
public:
    explicit ExceptionHandler(int mode = 0);
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler &) = delete;
    ExceptionHandler &operator=(const ExceptionHandler &) = delete;
    const ExceptionList &getExceptions() const { return m_list; }
    bool hasException() const { return !m_list.empty(); }
    ExceptionList takeExceptions();
    // Runs `fn`; an ExceptionThrow or std::exception it throws is collected.
    // Returns false when something was thrown.
    bool run(const std::function<void()> &fn);

private:
    friend class ExceptionManager;
    ExceptionList m_list;
    ExceptionHandler *m_outer;
};
using ExceptionContext = ExceptionHandler;

// Collects the exceptions of a scope and hands them to the workspace root at
// its end; with `report` the root reports them, together with what was filed
// on it meanwhile, and so does the workspace root current at the end when
// that is another (the scope opened a workspace, whose notes are told now).
class HandleExceptions {
public:
    HandleExceptions(RootObject *root, bool report);
    ~HandleExceptions();
    HandleExceptions(const HandleExceptions &) = delete;
    HandleExceptions &operator=(const HandleExceptions &) = delete;
    bool run(const std::function<void()> &fn) { return m_handler.run(fn); }
    bool hasException() const { return m_handler.hasException(); }
    // Ends the scope now, as its end does.
    void close();

private:
    bool m_closed = false;
    SmartPtr<RootObject> m_root;
    bool m_report;
    ExceptionHandler m_handler;
};

// An Exception with code 26, no message, and the non-empty info texts, handed
// to ExceptionManager::addException; returns that result.
int reportInfoError(String info, String info2);

} // namespace Zyv4m8p0i23502t0
