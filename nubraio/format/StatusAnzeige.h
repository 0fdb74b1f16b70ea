// Hooks of the byte streams: progress, user break and user messages. The
// library's own implementations are inert; an application plugs in real ones
// through the same interfaces. Each hook is owned by the stream that gets it.
#pragma once

#include "base/Text.h"

#include <cstdint>

namespace HarvoIO {

using HarvoBase::Text;

class StatusAnzeige
{
public:
    StatusAnzeige(uint64_t maximum, const Text &title) : m_maximum(maximum), m_title(title) {}
    virtual ~StatusAnzeige() = default;

    virtual void start() {}
    virtual void setMaximum(uint64_t maximum) { m_maximum = maximum; }
    virtual void setTitle(const Text &title) { m_title = title; }
    // By a count: the bytes of every read, one for every point written.
    virtual void advance(uint64_t count) {}
    // One step: every point put into a leaf.
    virtual void step() {}
    // After the reader returns to a remembered file position.
    virtual void jumpTo(uint64_t position) {}
    virtual void finish() {}

    uint64_t current() const { return m_current; }
    uint64_t maximum() const { return m_maximum; }
    const Text &title() const { return m_title; }

protected:
    uint64_t m_current = 0;
    uint64_t m_maximum;
    Text m_title;
};

class StatusAnzeigeLib : public StatusAnzeige
{
public:
    StatusAnzeigeLib() : StatusAnzeige(100, Text(u"Text")) {}
};

class UserBreak
{
public:
    virtual ~UserBreak() = default;
    virtual bool stopRequested() = 0;
};

class UserBreakLib : public UserBreak
{
public:
    bool stopRequested() override { return false; }
};

class Meldung
{
public:
    virtual ~Meldung() = default;
    virtual void show(const Text &message) = 0;
};

class MeldungLib : public Meldung
{
public:
    void show(const Text &) override {}
};

} // namespace HarvoIO
