#pragma once
// File operations as a desktop shell performs them for a drop: copy each
// source file into a target folder. A copy is written beside its target
// under a temporary name and renamed into place when complete, so a failed
// copy leaves no half file and an existing file as it was. An existing
// target is replaced only when the replace question answers yes; without a
// question it is kept and the copy counts as failed.
#include <zybase/String.h>

#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ShellFileOp {
public:
    enum Operation { Copy = 0 };
    explicit ShellFileOp(int operation = Copy) : m_op(operation) {}

    void addSourceFile(const String &path) { m_sources.push_back(path); }
    // A folder receives every source under its own name; otherwise the
    // target of the same index is the new file's path.
    void addTargetFile(const String &path) { m_targets.push_back(path); }

    // Asked (with the target's path) before an existing file is replaced.
    using ReplaceQuestion = std::function<bool(const String &target)>;
    void setReplaceQuestion(ReplaceQuestion q) { m_ask = std::move(q); }

    // True when every source was copied or the user chose to keep the
    // existing target; false on the first failure (later sources are not
    // copied; earlier copies stay).
    bool execute();
    // Why execute answered false.
    const String &errorText() const { return m_error; }
    // Sources not copied because the user kept the existing target.
    int numKept() const { return m_kept; }

private:
    int m_op;
    std::vector<String> m_sources;
    std::vector<String> m_targets;
    ReplaceQuestion m_ask;
    String m_error;
    int m_kept = 0;
};

} // namespace Zyv4m8p0i23502t0
