/*
 * Reads translation groups from an XLIFF document, holds them in one table for the whole process
 * and maps an object's display name through it. An installed table is never altered: install()
 * swaps in a new one under the mutex, and readers take a shared reference that stays valid while
 * they search. Groups are tried in document order and the first that matches decides.
 */
#include "ModelTranslation.h"

#include <zylib/model/Object.h>

#include <QXmlStreamReader>

#include <memory>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {

struct Table
{
    std::mutex mutex;
    std::shared_ptr<const std::vector<ModelTranslation::Group>> groups;
};
Table &table()
{
    static Table t;
    return t;
}

// The lock covers just the copy of the pointer, so the search in displayName() runs without it.
std::shared_ptr<const std::vector<ModelTranslation::Group>> current()
{
    Table &t = table();
    std::lock_guard g(t.mutex);
    return t.groups;
}

} // namespace

// Walks the XML once, with flags for the enclosing elements. The groups collect in a local list
// and reach the caller only on success, so a failure leaves the caller's list as it was.
bool ModelTranslation::parse(const QByteArray &xliff, std::vector<Group> &groups, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    std::vector<Group> read;
    QXmlStreamReader xml(xliff);
    bool inXliff = false, inBody = false, sawFile = false;
    Group group;
    bool inGroup = false, inUnit = false, sawSource = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"xliff") {
                inXliff = true;
            } else if (!inXliff) {
                return fail(QStringLiteral("line %1: not an XLIFF document").arg(xml.lineNumber()));
            } else if (name == u"file") {
                sawFile = true;
            } else if (name == u"body") {
                inBody = true;
            } else if (name == u"group" && inBody) {
                group = Group{String(xml.attributes().value(QLatin1String("id")).toString()), String(), String()};
                inGroup = true;
                sawSource = false;
            } else if (name == u"trans-unit" && inGroup) {
                // Any other trans-unit of the group leaves inUnit false, so its source and target
                // are passed over.
                inUnit = xml.attributes().value(QLatin1String("id")) == u"DisplayName";
            } else if (inUnit && name == u"source") {
                // readElementText() also consumes the closing tag, so the end-element branch gets
                // no source or target.
                group.source = String(xml.readElementText());
                sawSource = true;
            } else if (inUnit && name == u"target") {
                group.target = String(xml.readElementText());
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == u"trans-unit") {
                inUnit = false;
            } else if (name == u"group" && inGroup) {
                // The flag, not the text, is tested: an empty source element is accepted, a
                // missing one is not.
                if (group.id.isEmpty() || !sawSource)
                    return fail(QStringLiteral("line %1: group \"%2\" has no DisplayName source")
                                    .arg(xml.lineNumber())
                                    .arg(group.id.toQString()));
                read.push_back(group);
                inGroup = false;
            } else if (name == u"body") {
                inBody = false;
            }
        }
    }
    // atEnd() is also true after an XML error, so the loop may have stopped early; truncated input
    // is caught here.
    if (xml.hasError())
        return fail(QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    if (!inXliff || !sawFile)
        return fail(QStringLiteral("no xliff file element"));
    groups = std::move(read);
    return true;
}

void ModelTranslation::install(std::vector<Group> groups)
{
    // An empty list becomes a null pointer, the state that isActive() and displayName() take as no
    // table.
    auto shared = groups.empty() ? nullptr : std::make_shared<const std::vector<Group>>(std::move(groups));
    Table &t = table();
    std::lock_guard g(t.mutex);
    t.groups = std::move(shared);
}

bool ModelTranslation::isActive()
{
    return current() != nullptr;
}

String ModelTranslation::displayName(const Object &obj)
{
    const String name = obj.getDisplayName();
    const auto groups = current();
    if (!groups)
        return name;
    const QString shown = name.toQString();
    const QString className = String(obj.getClassType()->getName()).toQString();
    const Object *parent = obj.getParent();
    // True just for direct children of the root: the parent exists and has no parent itself.
    const bool standardFolderPlace = parent && !parent->getParent();
    for (const Group &g : *groups) {
        const QString id = g.id.toQString();
        const QString source = g.source.toQString();
        const QString target = g.target.isEmpty() ? source : g.target.toQString();
        if (id.startsWith(u'/')) {
            // Drops the slash from the id and ignores case, so "/Scans" matches a folder shown as
            // "scans".
            if (standardFolderPlace && shown.compare(id.mid(1), Qt::CaseInsensitive) == 0)
                return String(target);
        } else if (id.startsWith(QLatin1String("class"))) {
            // Skips the five letters of "class". Ids that begin this way are not tried as plain
            // names further down.
            if (id.mid(5) != className)
                continue;
            if (source.endsWith(u'*')) {
                // With source "Scan*" and target "Aufnahme*", the name "Scan 12" becomes "Aufnahme
                // 12". A lone "*" has an empty prefix and would match every name, so it is
                // skipped.
                const QString prefix = source.chopped(1);
                if (prefix.isEmpty() || !shown.startsWith(prefix))
                    continue;
                QString replaced = target;
                if (replaced.endsWith(u'*'))
                    replaced.chop(1);
                return String(replaced + shown.mid(prefix.size()));
            } else if (shown == className) {
                // Reached when the shown text is the class name itself.
                return String(target);
            }
        } else if (shown == id) {
            return String(target);
        }
    }
    return name;
}

} // namespace Zyv4m8p0i23502t0
