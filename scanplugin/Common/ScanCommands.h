#pragma once
// The plug-in's scanner commands: each binds a check and a do of the scan
// application interface (found through ScanAppInterf::the at every call, so
// a command outlives the interface harmlessly). Dos run on the
// user-interface thread; from another thread the command is queued there.
// A do's exception goes to the workspace root's list, or reports itself
// when there is no root (after the model lock is given up).
#include "ZyScanAppInterf_common.h"

#include <zylib/command/Command.h>

namespace Zyv4m8p0i23502t0 {

class AllocMain;

namespace Commands {

using CheckMember = bool (ScanAppInterf::*)();
using DoMember = ScanAppInterf::OpResult (ScanAppInterf::*)();

// What the three scanner command classes share.
class ScanCommandBase : public Command {
public:
    // Base evaluation; unless it answers 0: 0 without an interface, else 2
    // when the check answers true and 1 when false. The mark stays the base's.
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;

protected:
    ScanCommandBase(const String &name, Module *module, CheckMember check)
        : Command(name, module), m_check(check)
    {
    }
    // Off the user-interface thread: queues this command with `state` and
    // answers true (the caller then answers null). Nothing is queued without
    // an application interface.
    bool queuedToUIThread(StateContext *state, int line);
    // Runs `doMember` with the model lock as `lockMode` says (0 given up
    // around the call, 1 kept, -1 not taken) and files its exception.
    void run(StateContext *state, DoMember doMember, int lockMode);
    static void fileException(StateContext *state, const ScanAppInterf::OpResult &e, AllocMain *lock);

private:
    CheckMember m_check;
};

// keepModelLock: 1 keeps the model lock while the do runs, 0 gives it up
// for exactly that call.
template <CheckMember Check, DoMember Do, int KeepModelLock>
class ScanCommand : public ScanCommandBase {
public:
    ScanCommand(const String &name, Module *module) : ScanCommandBase(name, module, Check) {}
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (queuedToUIThread(state, 2361))
            return nullptr;
        run(state, Do, KeepModelLock);
        return nullptr;
    }
};

// Runs its do on the calling thread, without the model lock (the guided
// inclinometer run blocks its caller until it ends).
template <CheckMember Check, DoMember Do>
class ScanCommandOwnThread : public ScanCommandBase {
public:
    ScanCommandOwnThread(const String &name, Module *module) : ScanCommandBase(name, module, Check) {}
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        run(state, Do, -1);
        return nullptr;
    }
};

// "Scan:Communication": on the user-interface thread, without the model lock.
class ScanCommandCommunication : public ScanCommandBase {
public:
    ScanCommandCommunication(const String &name, Module *module);
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

// "Scan:ModuleStatus": enabled while the plug-in has its module-status record.
class ScanCommand_ModuleStatus : public Command {
public:
    explicit ScanCommand_ModuleStatus(Module *module);
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

// "Scan:ConnectionStatus": checked while automatic connection (bit 0 of the
// setting OperationMode) is on; executing flips that bit.
class ScanCommand_ConnectionStatus : public Command {
public:
    explicit ScanCommand_ConnectionStatus(Module *module);
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

} // namespace Commands
} // namespace Zyv4m8p0i23502t0
